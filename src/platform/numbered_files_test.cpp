#include "platform/numbered_files.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace ondrix::platform {
namespace {

using testing::TempDir;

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
  for (const char* name : {"2.MSG", "3.msg", "10.Msg", "010.MSG", "README", "5.TXT", "x.MSG"})
    dir.write(name, "x");
  dir.mkdir("4.MSG");  // a directory is not a message
  NumberedFiles files(dir.path(), ".MSG");
  ASSERT_TRUE(files.listed()) << files.error();
  EXPECT_EQ(files.numbers(), (std::vector<std::uint32_t>{2, 3, 10}));
  EXPECT_TRUE(files.present(3));
  EXPECT_FALSE(files.present(4));
  EXPECT_EQ(files.name_of(3), "3.msg");
  EXPECT_EQ(files.path_of(10), dir.path() + "/10.Msg");
  EXPECT_EQ(files.name_of(4), "");
  EXPECT_EQ(files.highest(), 10u);

  // The listing is not rescanned: the run keeps it in step itself.
  dir.write("11.MSG", "x");
  EXPECT_FALSE(files.present(11));
  files.note_added(11, "11.MSG");
  files.note_removed(2);
  EXPECT_EQ(files.numbers(), (std::vector<std::uint32_t>{3, 10, 11}));
}

TEST(NumberedFiles, TwoCaseVariantsOfOneNumberKeepTheFirstByByteOrder) {
  TempDir dir;
  dir.write("7.msg", "lower");
  dir.write("7.MSG", "upper");
  NumberedFiles files(dir.path() + "/", ".MSG");
  EXPECT_EQ(files.name_of(7), "7.MSG");
  EXPECT_EQ(files.path_of(7), dir.path() + "/7.MSG");
}

TEST(NumberedFiles, UnreadableDirectoryIsReportedNotEmptySilently) {
  TempDir dir;
  dir.write("file", "x");
  for (std::string path : {dir / "missing", dir / "file"}) {
    NumberedFiles files(path, ".MSG");
    EXPECT_FALSE(files.listed()) << path;
    EXPECT_NE(files.error().find(path), std::string::npos) << files.error();
    EXPECT_TRUE(files.numbers().empty());
    EXPECT_FALSE(files.highest().has_value());
  }
}

}  // namespace
}  // namespace ondrix::platform
