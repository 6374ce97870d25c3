/*
 * Checks which file names count as numbers, and how a listing of such files is built from a
 * directory and then kept in step. The name rule is tested alone; the other tests fill a temporary
 * directory, construct a NumberedFiles over it and compare its answers with what was written. The
 * directory is read before the first query, so later changes reach the listing through note_added
 * and note_removed, and numbers, names and paths must still agree afterwards.
 */
#include "platform/numbered_files.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace ondrix::platform {
namespace {

using testing::TempDir;

// The whole name must be a decimal number from 1 to 4294967295 with no leading zero, followed by
// exactly the suffix in any letter case. Whatever breaks one of these gives nullopt rather than a
// partial number.
TEST(NumberedName, WhatCountsAsANumber) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> number;
  };
  const Case cases[] = {
      {"7.MSG", 7},           {"7.msg", 7},         {"12.Msg", 12},
      {"4294967295.MSG", 4294967295u},
      {"4294967296.MSG", std::nullopt},  // beyond 32 bits
      {"99999999999.MSG", std::nullopt},
      {"07.MSG", std::nullopt},          // leading zero: not a number
      {"0.MSG", std::nullopt},
      {".MSG", std::nullopt},            {"MSG", std::nullopt},
      {"7a.MSG", std::nullopt},          {"-7.MSG", std::nullopt},
      {"7.MSGX", std::nullopt},          {"7.MS", std::nullopt},
      {"7MSG", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_numbered_name(c.name, ".MSG"), c.number) << c.name;
}

TEST(NumberedFiles, ListsRegularNumberedFilesOnce) {
  TempDir dir;
  // Only 2, 3 and 10 qualify. "010.MSG" fails on its leading zero, so 10 is listed once, under
  // "10.Msg".
  for (const char* name : {"2.MSG", "3.msg", "10.Msg", "010.MSG", "README", "5.TXT", "x.MSG"})
    dir.write(name, "x");
  dir.mkdir("4.MSG");  // a directory is not a message
  NumberedFiles files(dir.path(), ".MSG");
  ASSERT_TRUE(files.listed()) << files.listed().error();
  // The order is numeric: sorted as text, 10 would come before 2.
  EXPECT_EQ(files.numbers(), (std::vector<std::uint32_t>{2, 3, 10}));
  EXPECT_TRUE(files.present(3));
  EXPECT_FALSE(files.present(4));
  EXPECT_EQ(files.name_of(3), "3.msg");
  EXPECT_EQ(files.path_of(10), dir.path() + "/10.Msg");
  EXPECT_EQ(files.name_of(4), "");
  EXPECT_EQ(files.highest(), 10u);

  // The listing is not rescanned: the run keeps it in step itself.
  dir.write("11.MSG", "x");
  // The file is on the disk by now, yet it stays unknown until note_added reports it.
  EXPECT_FALSE(files.present(11));
  files.note_added(11, "11.MSG");
  files.note_removed(2);
  EXPECT_EQ(files.numbers(), (std::vector<std::uint32_t>{3, 10, 11}));
}

TEST(NumberedFiles, TwoCaseVariantsOfOneNumberKeepTheFirstByByteOrder) {
  TempDir dir;
  // The lower-case name is written first, so creation order cannot explain the result: 'M' (0x4D)
  // sorts before 'm' (0x6D).
  dir.write("7.msg", "lower");
  dir.write("7.MSG", "upper");
  // A directory given with its slash must not yield a double slash in path_of; the other tests
  // give it without one.
  NumberedFiles files(dir.path() + "/", ".MSG");
  EXPECT_EQ(files.name_of(7), "7.MSG");
  EXPECT_EQ(files.path_of(7), dir.path() + "/7.MSG");
}

// Every case variant a directory can hold for one number, and which name
// stands for it: the one that sorts first byte by byte.
TEST(NumberedFiles, EachNumberNamesTheVariantThatSortsFirst) {
  struct Case {
    std::vector<const char*> on_disk;
    const char* named;
  };
  // The first differing byte decides, not the count of capitals: "7.Msg" beats "7.mSG" at the M,
  // and "7.mSg" beats "7.msg" at the S.
  const Case cases[] = {
      {{"7.msg"}, "7.msg"},
      {{"7.MSG"}, "7.MSG"},
      {{"7.Msg"}, "7.Msg"},
      {{"7.msg", "7.MSG", "7.Msg"}, "7.MSG"},
      {{"7.msg", "7.mSg"}, "7.mSg"},
      {{"7.mSG", "7.Msg"}, "7.Msg"},
      {{"7.MSg", "7.MSG", "7.msg"}, "7.MSG"},
      {{"4294967295.mSg", "4294967295.msg"}, "4294967295.mSg"},
      {{"1.MSG"}, "1.MSG"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const char* name : c.on_disk) dir.write(name, "x");
    const std::string name(c.named);
    // stoul stops at the dot, so "4294967295.mSg" gives 4294967295, the largest value that still
    // fits 32 bits.
    const auto n = static_cast<std::uint32_t>(std::stoul(name));
    NumberedFiles files(dir.path(), ".msg");
    ASSERT_TRUE(files.listed()) << files.listed().error();
    EXPECT_EQ(files.name_of(n), name) << c.on_disk.size() << " names, " << name;
    EXPECT_EQ(files.numbers(), (std::vector<std::uint32_t>{n})) << name;
    EXPECT_EQ(files.highest(), n) << name;
    // The run names it anew, in each case in turn, then it goes.
    for (const char* given : {"x.MSG", "x.msg", "x.mSG", "x.MSG"}) {
      // Adding 1 to the pointer skips the x, so "x.mSG" supplies ".mSG" and number 7 becomes
      // "7.mSG".
      const std::string renamed = std::to_string(n) + (given + 1);
      files.note_added(n, renamed);
      EXPECT_EQ(files.name_of(n), renamed) << name;
    }
    // One removal clears the number even where several variants were on the disk; none of the
    // others steps in for it.
    files.note_removed(n);
    EXPECT_EQ(files.name_of(n), "") << name;
    EXPECT_FALSE(files.highest().has_value()) << name;
    files.note_added(n, std::to_string(n) + ".msg");
    EXPECT_EQ(files.name_of(n), std::to_string(n) + ".msg") << name;
  }
}

// A directory written by DOS software names every file in upper case.
TEST(NumberedFiles, ManyUpperCaseNamesAmongLowerCase) {
  TempDir dir;
  // Multiples of 3 get lower case, so of the 698 files from 2 to 699, 233 are lower case and 465
  // upper.
  for (std::uint32_t n = 2; n < 700; ++n) dir.write(std::to_string(n) + (n % 3 == 0 ? ".msg" : ".MSG"), "x");
  NumberedFiles files(dir.path(), ".msg");
  ASSERT_TRUE(files.listed()) << files.listed().error();
  EXPECT_EQ(files.count_from(0), 698u);
  for (std::uint32_t n = 2; n < 700; ++n)
    ASSERT_EQ(files.path_of(n), dir.path() + "/" + std::to_string(n) + (n % 3 == 0 ? ".msg" : ".MSG")) << n;
  // Removes the 349 even numbers and leaves the 349 odd ones from 3 to 699, whose names must not
  // shift to a neighbour.
  for (std::uint32_t n = 2; n < 700; n += 2) files.note_removed(n);
  EXPECT_EQ(files.next_from(2), 3u);
  EXPECT_EQ(files.name_of(4), "");
  EXPECT_EQ(files.name_of(5), "5.MSG");
  EXPECT_EQ(files.name_of(699), "699.msg");
  EXPECT_EQ(files.count_from(0), 349u);
}

TEST(NumberedFiles, NamesInAnyCaseSurviveAddsAndRemoves) {
  TempDir dir;
  // Number 9 has two variants, and "9.mSg" stands for it because 'S' sorts before 's'.
  for (const char* name : {"3.msg", "5.Msg", "8.MSG", "9.mSg", "9.msg", "12.msg"}) dir.write(name, "x");
  NumberedFiles files(dir.path(), ".MSG");
  ASSERT_TRUE(files.listed()) << files.listed().error();
  // Captures the listing by reference, so each call sees the adds and removals made up to then.
  const auto names = [&files](std::vector<std::uint32_t> ns) {
    std::vector<std::string> out;
    for (std::uint32_t n : ns) out.push_back(files.name_of(n));
    return out;
  };
  EXPECT_EQ(names({3, 5, 8, 9, 12}), (std::vector<std::string>{"3.msg", "5.Msg", "8.MSG", "9.mSg", "12.msg"}));

  // A name given by the run replaces the one listed, whichever case either has.
  files.note_added(8, "8.msg");
  files.note_added(3, "3.MSG");
  // A number removed and written again takes the new name, not the old one.
  files.note_removed(5);
  EXPECT_EQ(files.name_of(5), "");
  EXPECT_EQ(files.path_of(5), "");
  files.note_added(5, "5.msg");
  // The variant "9.msg", passed over when the directory was listed, must not come back once 9 is
  // removed; only the name given next counts.
  files.note_removed(9);
  files.note_added(9, "9.MSG");
  // Added below, between and above what was listed.
  files.note_added(2, "2.MSG");
  files.note_added(10, "10.msg");
  files.note_added(40, "40.Msg");
  files.note_removed(7);  // never present: nothing changes
  // The five listed numbers plus 2, 10 and 40 come out ascending, whatever order they were added
  // in.
  EXPECT_EQ(files.numbers(), (std::vector<std::uint32_t>{2, 3, 5, 8, 9, 10, 12, 40}));
  EXPECT_EQ(names({2, 3, 5, 8, 9, 10, 12, 40}),
            (std::vector<std::string>{"2.MSG", "3.MSG", "5.msg", "8.msg", "9.MSG", "10.msg", "12.msg", "40.Msg"}));
  EXPECT_FALSE(files.present(7));
  EXPECT_EQ(files.path_of(9), dir.path() + "/9.MSG");
}

TEST(NumberedFiles, HighestFollowsRemovalsFromTheTop) {
  TempDir dir;
  for (const char* name : {"2.msg", "6.msg", "9.msg"}) dir.write(name, "x");
  NumberedFiles files(dir.path(), ".msg");
  EXPECT_EQ(files.highest(), 9u);
  files.note_removed(9);
  EXPECT_EQ(files.highest(), 6u);
  // A walk from a number up skips what was removed.
  EXPECT_EQ(files.next_from(3), 6u);
  // Nothing at or above 7 is left, so the walk ends with nullopt rather than wrapping round to 2.
  EXPECT_EQ(files.next_from(7), std::nullopt);
  // The starting number is included: from 2 both 2 and 6 count, from 3 only 6.
  EXPECT_EQ(files.count_from(2), 2u);
  EXPECT_EQ(files.count_from(3), 1u);
  files.note_added(7, "7.msg");
  EXPECT_EQ(files.highest(), 7u);
  // Empties the listing from the bottom up, so the highest number has to hold until the last
  // removal and then vanish.
  for (std::uint32_t n : {2u, 6u, 7u}) files.note_removed(n);
  EXPECT_FALSE(files.highest().has_value());
  EXPECT_TRUE(files.numbers().empty());
  files.note_added(6, "6.msg");
  EXPECT_EQ(files.highest(), 6u);
  EXPECT_EQ(files.numbers(), (std::vector<std::uint32_t>{6}));
}

// An import erases ascending, upper-case names among the rest; every other
// number and name must survive it.
TEST(NumberedFiles, ManyRemovalsKeepTheRestIntact) {
  TempDir dir;
  constexpr std::uint32_t kCount = 500;
  for (std::uint32_t n = 1; n <= kCount; ++n) dir.write(std::to_string(n) + (n % 7 == 0 ? ".MSG" : ".msg"), "x");
  NumberedFiles files(dir.path(), ".msg");
  ASSERT_EQ(files.numbers().size(), kCount);
  std::vector<std::uint32_t> kept;
  for (std::uint32_t n = 1; n <= kCount; ++n) {
    // Keeps the ten multiples of 50, from 50 to 500. As 500 is among them, highest() must not move
    // during the removals.
    if (n % 50 == 0) {
      kept.push_back(n);
      continue;
    }
    files.note_removed(n);
    ASSERT_FALSE(files.present(n)) << n;
    // Every number above the one just erased is still there.
    ASSERT_TRUE(n == kCount || files.present(n + 1)) << n;
  }
  EXPECT_EQ(files.numbers(), kept);
  std::vector<std::uint32_t> walked;
  // next_from includes its argument, so the walk goes on from *n + 1; passing *n would return the
  // same number for ever.
  for (auto n = files.next_from(0); n; n = files.next_from(*n + 1)) walked.push_back(*n);
  EXPECT_EQ(walked, kept);
  EXPECT_EQ(files.count_from(351), 3u);  // 400, 450, 500
  EXPECT_EQ(files.highest(), kCount);
  // 350 is a multiple of 7 and so upper case, while 300 is not.
  EXPECT_EQ(files.name_of(350), "350.MSG");
  EXPECT_EQ(files.name_of(300), "300.msg");
  EXPECT_EQ(files.name_of(49), "");
  // 49 lies below 50, the lowest number left, so it has to be inserted at the front.
  files.note_added(49, "49.msg");
  EXPECT_EQ(files.numbers().front(), 49u);
}

TEST(NumberedFiles, UnreadableDirectoryIsReportedNotEmptySilently) {
  TempDir dir;
  dir.write("file", "x");
  // Covers a path that does not exist and one that is a regular file. Both must give an error
  // naming the path, while the queries still answer as for an empty listing.
  for (std::string path : {dir / "missing", dir / "file"}) {
    NumberedFiles files(path, ".MSG");
    EXPECT_FALSE(files.listed()) << path;
    EXPECT_NE(files.listed().error().find(path), std::string::npos) << files.listed().error();
    EXPECT_TRUE(files.numbers().empty());
    EXPECT_FALSE(files.highest().has_value());
  }
}

}  // namespace
}  // namespace ondrix::platform
