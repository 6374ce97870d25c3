#include "runs/export_file_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>

#include "testing/recording_file_observer.h"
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
    ExportFileWriter writer(dir, intent, 3, pool, 3, 64, true);
    for (unsigned i = 0; i < kCount; ++i) {
      ExportFileWriter::Message m = message_of("message " + std::to_string(i), 128u * (i + 1));
      writer.write(std::move(m));
      for (auto& o : writer.take_outcomes(false)) outcomes.push_back(std::move(o));
    }
    for (auto& o : writer.take_outcomes(true)) outcomes.push_back(std::move(o));
    writer.name_held(false);
    for (auto& o : writer.take_outcomes(false)) outcomes.push_back(std::move(o));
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
    ExportFileWriter writer(dir, intent, 2, pool, 3, 16, true);
    for (unsigned i = 0; i < 60; ++i) {
      const std::string text = i % 7 == 3 ? std::string(8000, 'x') : "short " + std::to_string(i);
      writer.write(message_of(text, 128u * (i + 1)));
    }
    outcomes = writer.take_outcomes(true);
    writer.name_held(false);
    for (auto& o : writer.take_outcomes(false)) outcomes.push_back(std::move(o));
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

// No name before its record entry is on the disk: each link comes after a
// flush of the record that followed the write of the entry naming it, the
// writer flushing once for a full hold, not once a file. The record's name
// is flushed (once) before the first link: its file is new.
TEST(ExportFileWriter, ARecordEntryIsOnTheDiskBeforeItsFileIsNamed) {
  testing::TempDir fido, host;
  FidoDirectory dir(fido.path());
  const std::string record = host / "BASE.MSG.ONDRIX-OUT";
  IntentFile intent(record, kLargestExportIntent);
  intent.leave_name_flush_to_caller();
  testing::RecordingFileObserver recorder;
  {
    WorkerPool pool(3);
    ExportFileWriter writer(dir, intent, 2, pool, 3, 8, true);
    for (unsigned i = 0; i < 20; ++i) {
      std::string name = "m";  // appended: gcc 12 at -O3 warns wrongly of "m" + std::to_string(i)
      name += std::to_string(i);
      writer.write(message_of(name, 128u * (i + 1)));
    }
    std::size_t named = writer.take_outcomes(true).size();
    EXPECT_EQ(writer.unnamed(), 4u) << "20 files, named 8 at a time";
    writer.name_held(false);
    named += writer.take_outcomes(false).size();
    EXPECT_EQ(named, 20u);
  }
  const std::vector<testing::RecordedStep> steps = recorder.steps();
  std::size_t links = 0, syncs = 0, dir_syncs = 0;
  std::size_t entries = 0;      // written so far (those of files taken in together in one write)
  std::size_t synced_upto = 0;  // entries on the disk by the last record flush
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const testing::RecordedStep& s = steps[i];
    if (s.step == platform::FileStep::Write && s.path == record) entries += s.length / ExportedFile::kSize;
    if (s.step == platform::FileStep::Sync && s.path == record) {
      ++syncs;
      synced_upto = entries;
    }
    if (s.step == platform::FileStep::SyncDirectory && s.path == host.path() + "/") {
      ++dir_syncs;
      EXPECT_EQ(links, 0u) << "the record's name flushed after a file was named";
    }
    if (s.step == platform::FileStep::Link) {
      ++links;
      EXPECT_LE(links, synced_upto) << s.path << " named before its entry was flushed";
      EXPECT_EQ(dir_syncs, 1u) << s.path << " named before the record's name was flushed";
    }
  }
  EXPECT_EQ(links, 20u);
  EXPECT_EQ(entries, 20u);
  EXPECT_EQ(syncs, 3u);
}

// A forum that goes on alone holds more files a hold from then on: one
// flush of the record names more of them, in the same order.
TEST(ExportFileWriter, HoldsGrowFromTheNextHoldOn) {
  testing::TempDir fido, host;
  FidoDirectory dir(fido.path());
  const std::string record = host / "BASE.MSG.ONDRIX-OUT";
  IntentFile intent(record, kLargestExportIntent);
  testing::RecordingFileObserver recorder;
  std::vector<ExportFileWriter::Outcome> outcomes;
  {
    WorkerPool pool(3);
    ExportFileWriter writer(dir, intent, 2, pool, 3, 4, true);
    const auto write = [&](unsigned from, unsigned to) {
      for (unsigned i = from; i < to; ++i) {
        std::string name = "m";  // appended, as above: gcc 12 at -O3 warns wrongly of "m" + ...
        name += std::to_string(i);
        writer.write(message_of(name, 128u * (i + 1)));
      }
      for (auto& o : writer.take_outcomes(true)) outcomes.push_back(std::move(o));
    };
    write(0, 4);
    ASSERT_EQ(outcomes.size(), 4u) << "the first hold, of 4, named";
    writer.hold_up_to(8);
    write(4, 19);
    EXPECT_EQ(writer.unnamed(), 7u) << "15 more, named 8 at a time";
    writer.name_held(false);
    for (auto& o : writer.take_outcomes(false)) outcomes.push_back(std::move(o));
  }
  ASSERT_EQ(outcomes.size(), 19u);
  for (unsigned i = 0; i < 19; ++i) EXPECT_EQ(outcomes[i].file_number, i + 2);
  const std::vector<testing::RecordedStep> steps = recorder.steps();
  EXPECT_EQ(std::count_if(steps.begin(), steps.end(),
                          [&](const testing::RecordedStep& s) { return s.step == platform::FileStep::Sync && s.path == record; }),
            3)
      << "a flush of the record for each hold: 4, 8 and the last 7";
}

// A number taken between its entry and its link (another program wrote
// that file): the file takes the next number, whose entry goes on the disk
// before that link, and the other program's file is left as it is.
TEST(ExportFileWriter, ANumberTakenMeanwhileIsPutOnRecordBeforeTheNextIsTried) {
  testing::TempDir fido, host;
  FidoDirectory dir(fido.path());
  const std::string record = host / "BASE.MSG.ONDRIX-OUT";
  IntentFile intent(record, kLargestExportIntent);
  std::vector<ExportFileWriter::Outcome> outcomes;
  testing::RecordingFileObserver recorder;
  {
    WorkerPool pool(2);
    ExportFileWriter writer(dir, intent, 2, pool, 2, 100, true);
    for (unsigned i = 0; i < 3; ++i) writer.write(message_of("ours " + std::to_string(i), 128u * (i + 1)));
    writer.take_outcomes(true);
    fido.write("3.msg", "theirs");
    writer.name_held(false);
    outcomes = writer.take_outcomes(false);
  }
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[0].file_number, 2u);
  EXPECT_EQ(outcomes[1].file_number, 4u);
  EXPECT_EQ(outcomes[2].file_number, 5u);
  EXPECT_EQ(testing::read_bytes(fido / "3.msg"), testing::bytes_of("theirs"));
  EXPECT_EQ(testing::read_bytes(fido / "4.msg"), testing::bytes_of("ours 1"));
  std::vector<std::uint32_t> numbers;
  for (const ExportedFile& f : decode_export_intent(intent.read_left())) numbers.push_back(f.file_number);
  // As held (2, 3, 4), then 4 for the second file and 5 for the third, each before its link.
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{2, 3, 4, 4, 5}));
  const std::vector<testing::RecordedStep> steps = recorder.steps();
  std::size_t writes = 0, synced = 0;  // entries
  for (const testing::RecordedStep& s : steps) {
    if (s.step == platform::FileStep::Write && s.path == record) writes += s.length / ExportedFile::kSize;
    if (s.step == platform::FileStep::Sync && s.path == record) synced = writes;
    if (s.step != platform::FileStep::Link) continue;
    if (s.path == fido / "4.msg") {
      EXPECT_EQ(synced, 4u);
    }
    if (s.path == fido / "5.msg") {
      EXPECT_EQ(synced, 5u);
    }
  }
}

}  // namespace
}  // namespace ondrix::exchange
