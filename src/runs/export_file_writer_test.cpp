#include "runs/export_file_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

namespace ondrix::exchange {
namespace {

ExportFileWriter::Message message_of(const std::string& text, std::uint64_t offset) {
  ExportFileWriter::Message m;
  m.bytes.assign(text.begin(), text.end());
  m.host_offset = offset;
  m.host_number = {static_cast<std::uint8_t>(offset), 0, 0, 0x81};
  return m;
}

std::size_t entries_in(const std::string& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// Many files through the threads: numbers follow the order handed in and
// skip the ones taken, each file holds its own message, the record names
// each file before it counts, and nothing is left under another name.
TEST(ExportFileWriter, NamesFilesInTheOrderHandedInWhateverThreadMadeThem) {
  testing::TempDir fido, host;
  fido.write("5.msg", "theirs");
  fido.write("9.MSG", "theirs too");
  FidoDirectory dir(fido.path());
  IntentFile intent(host / "BASE.MSG.ONDRIX-OUT", kLargestExportIntent);
  constexpr unsigned kCount = 300;
  std::vector<ExportFileWriter::Outcome> outcomes;
  {
    // A pool of two: the writer's hands wait for a thread, as in a busy run.
    WorkerPool pool(2);
    ExportFileWriter writer(dir, intent, 3, pool, 3);
    for (unsigned i = 0; i < kCount; ++i) {
      ExportFileWriter::Message m = message_of("message " + std::to_string(i), 128u * (i + 1));
      writer.write(std::move(m));
      for (auto& o : writer.take_outcomes(false)) outcomes.push_back(std::move(o));
    }
    for (auto& o : writer.take_outcomes(true)) outcomes.push_back(std::move(o));
  }
  ASSERT_EQ(outcomes.size(), std::size_t{kCount});
  const std::vector<ExportedFile> record = decode_export_intent(intent.read_left());
  ASSERT_EQ(record.size(), outcomes.size());
  std::uint32_t expected = 3;
  for (unsigned i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    if (expected == 5 || expected == 9) ++expected;
    const auto& o = outcomes[i];
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.host_offset, 128u * (i + 1));
    EXPECT_EQ(o.file_number, expected);
    EXPECT_EQ(record[i].file_number, expected);
    EXPECT_EQ(record[i].host_offset, o.host_offset);
    EXPECT_EQ(testing::read_bytes(fido / (std::to_string(expected) + ".msg")),
              testing::bytes_of("message " + std::to_string(i)));
    ++expected;
  }
  EXPECT_EQ(entries_in(fido.path()), std::size_t{kCount} + 2);
}

// A file that cannot be made (here: past the size limit) is reported in its
// place and takes no number; the files after it still follow in order.
TEST(ExportFileWriter, AFailedFileTakesNoNumberAndHoldsUpNoOther) {
  testing::TempDir fido, host;
  FidoDirectory dir(fido.path());
  IntentFile intent(host / "BASE.MSG.ONDRIX-OUT", kLargestExportIntent);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit limit = old_limit;
  limit.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::vector<ExportFileWriter::Outcome> outcomes;
  {
    WorkerPool pool(3);
    ExportFileWriter writer(dir, intent, 2, pool, 3);
    for (unsigned i = 0; i < 60; ++i) {
      const std::string text = i % 7 == 3 ? std::string(8000, 'x') : "short " + std::to_string(i);
      writer.write(message_of(text, 128u * (i + 1)));
    }
    outcomes = writer.take_outcomes(true);
  }
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_EQ(outcomes.size(), 60u);
  std::uint32_t expected = 2;
  for (unsigned i = 0; i < 60; ++i) {
    SCOPED_TRACE(i);
    const auto& o = outcomes[i];
    EXPECT_EQ(o.host_offset, 128u * (i + 1));
    if (i % 7 == 3) {
      EXPECT_EQ(o.file_number, 0u);
      EXPECT_NE(o.error, "");
      continue;
    }
    EXPECT_EQ(o.file_number, expected);
    EXPECT_EQ(testing::read_bytes(fido / (std::to_string(expected) + ".msg")),
              testing::bytes_of("short " + std::to_string(i)));
    ++expected;
  }
  EXPECT_EQ(entries_in(fido.path()), static_cast<std::size_t>(expected - 2));
}

}  // namespace
}  // namespace ondrix::exchange
