/*
 * Checks how export numbers are chosen and how a finished file takes its number, using real
 * temporary directories. Files written before the FidoDirectory is built are in its listing; those
 * written afterwards stand for another program working in the same directory. The last test runs
 * in a child process, because it depends on file permissions.
 */
#include "fido/fido_directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/io_error.h"
#include "testing/message_bytes.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"

namespace ondrix::exchange {
namespace {

using namespace test;

// A zeroed header with only the reply link word at 184 set. The word ends at 186, so a smaller
// size, such as 100, leaves `highwater` unused.
Bytes first_msg_with_highwater(std::uint16_t highwater, std::size_t size = 190) {
  Bytes out(size, 0);
  if (size >= 186) put_u16(out, 184, highwater);
  return out;
}

TEST(FidoDirectory, ExportNumberLiesAboveEveryFileAndTheHighwater) {
  struct Case {
    const char* name;
    // Only the names count here. "07.msg" does not pass for number 7, so that case still expects
    // 2.
    std::vector<std::string> files;
    std::optional<Bytes> first;
    // One above the larger of the highest file number and the highwater: 50 and 40 give 51, 2 and
    // 40 give 41. With neither, the count starts at 2.
    std::uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"empty", {}, std::nullopt, 2},
      {"only 1.MSG without highwater", {}, first_msg_with_highwater(0), 2},
      {"gap is not reused", {"2.msg", "3.MSG", "7.msg"}, std::nullopt, 8},
      {"highwater above the files", {"2.msg"}, first_msg_with_highwater(40), 41},
      {"files above the highwater", {"2.msg", "50.msg"}, first_msg_with_highwater(40), 51},
      {"1.MSG too short for the word", {"4.msg"}, first_msg_with_highwater(90, 100), 5},
      {"names that are not numbers", {"07.msg", "x.msg", "9.txt"}, std::nullopt, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir t;
    for (const auto& f : c.files) t.write(f, "x");
    if (c.first) t.write("1.MSG", *c.first);
    FidoDirectory dir(t.path());
    EXPECT_EQ(dir.next_export_number(), c.expected);
  }
}

TEST(FidoDirectory, WritesTheWholeFileUnderTheFirstFreeNumberInLowerCase) {
  testing::TempDir t;
  t.write("3.MSG", "old upper");
  t.write("4.msg", "old");
  t.mkdir("9.MSG");  // no message, but its number is taken
  FidoDirectory dir(t.path());
  // Files that appear after the listing are never replaced: one in the same
  // case keeps its number, one in the other case keeps its bytes.
  t.write("5.MSG", "theirs");
  t.write("6.msg", "theirs too");
  const Bytes bytes = testing::bytes_of("the new message");
  std::vector<std::uint32_t> tried;
  const auto note = [&](std::uint32_t n) { tried.push_back(n); };
  const auto link = [&](std::uint64_t from) {
    platform::PendingFile file(t.path() + "/", bytes);
    return dir.link_new(from, file, note);
  };
  // 3 and 4 are listed, so 5 is the first number tried. The unlisted 5.MSG does not stop it, since
  // 5.msg is another name where case counts.
  EXPECT_EQ(link(3), 5u);
  EXPECT_EQ(testing::read_bytes(t / "5.msg"), bytes);
  // 5 is now noted as taken, the link to 6 fails on the file that appeared, and 7 succeeds.
  EXPECT_EQ(link(5), 7u);
  EXPECT_EQ(testing::read_bytes(t / "7.msg"), bytes);
  EXPECT_EQ(link(2), 2u);
  // 2 has just been used, 3 to 5 and 7 are known, and 6 was noted when its link failed, so 8 is
  // tried at once.
  EXPECT_EQ(link(2), 8u);
  EXPECT_EQ(link(9), 10u);
  // The listed names are never tried; 6.msg only when its link fails.
  EXPECT_THAT(tried, ::testing::ElementsAre(5, 6, 7, 2, 8, 10));
  EXPECT_EQ(testing::read_bytes(t / "3.MSG"), testing::bytes_of("old upper"));
  EXPECT_EQ(testing::read_bytes(t / "4.msg"), testing::bytes_of("old"));
  EXPECT_EQ(testing::read_bytes(t / "5.MSG"), testing::bytes_of("theirs"));
  EXPECT_EQ(testing::read_bytes(t / "6.msg"), testing::bytes_of("theirs too"));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(t.path())) names.push_back(e.path().filename());
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("2.msg", "3.MSG", "4.msg", "5.MSG", "5.msg", "6.msg", "7.msg",
                                                     "8.msg", "9.MSG", "10.msg"));
}

TEST(FidoDirectory, UnreadableHighwaterIsAnError) {
  testing::TempDir t;
  t.write("1.MSG", first_msg_with_highwater(5));
  FidoDirectory dir(t.path());
  // The unprivileged child must still be able to reach the directory, so that 1.MSG itself is what
  // refuses it.
  std::filesystem::permissions(t.path(), std::filesystem::perms::all);
  ::chmod((t / "1.MSG").c_str(), 0);
  // Root may read a file of mode 0, so the child gives up its privileges. It returns 0 when the
  // error names 1.MSG, 2 for another message and 1 when nothing is thrown.
  const int status = testing::run_in_child(
      [&] {
        try {
          dir.next_export_number();
        } catch (const platform::IoError& e) {
          return std::string(e.what()).find("1.MSG") != std::string::npos ? 0 : 2;
        }
        return 1;
      }, {.unprivileged = true});
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace ondrix::exchange
