/*
 * Checks the search order, the spelling of the returned path and the rule that only regular files
 * count. Each test lays out files in four directories made afresh, and find() runs the search from
 * inside cwd, so that directory is the one searched before the list.
 */
#include "platform/file_search.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace ondrix::platform {
namespace {

using testing::ScopedCwd;
using testing::TempDir;

class FileSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"cwd", "a", "b", "c"}) dir_.mkdir(d);
  }
  std::string find(const std::string& path_list) {
    ScopedCwd cwd(dir_ / "cwd");
    return find_file("ONDRIX.CFG", path_list);
  }
  TempDir dir_;
};

TEST_F(FileSearchTest, CurrentDirectoryComesFirst) {
  dir_.write("a/ONDRIX.CFG", "a");
  dir_.write("cwd/ondrix.cfg", "cwd");
  // The hit in the current directory comes back as the bare name on disk, with no "./" before it.
  EXPECT_EQ(find(dir_ / "a"), "ondrix.cfg");
}

TEST_F(FileSearchTest, PathEntriesInOrderWithEitherEnding) {
  dir_.write("b/Ondrix.Cfg", "b");
  dir_.write("c/ONDRIX.CFG", "c");
  EXPECT_EQ(find(dir_ / "a" + ":" + dir_ / "b" + ":" + dir_ / "c"), dir_ / "b/Ondrix.Cfg");
  EXPECT_EQ(find(dir_ / "a/:" + dir_ / "c/"), dir_ / "c/ONDRIX.CFG");
  // The empty entries are skipped, a holds no match, and c's closing backslash comes back as '/'.
  EXPECT_EQ(find("::" + dir_ / "a" + "\\:" + dir_ / "c\\"), dir_ / "c/ONDRIX.CFG");
  EXPECT_EQ(find(dir_ / "a"), "");
  EXPECT_EQ(find(""), "");
}

TEST_F(FileSearchTest, OnlyRegularFilesCount) {
  dir_.mkdir("cwd/ONDRIX.CFG");
  dir_.mkdir("a/ONDRIX.CFG");
  dir_.write("b/ONDRIX.CFG", "b");
  EXPECT_EQ(find(dir_ / "a:" + dir_ / "b"), dir_ / "b/ONDRIX.CFG");
}

TEST_F(FileSearchTest, RegularCaseVariantBehindADirectoryIsFound) {
  // A directory with the exact name must not hide a file spelt another way.
  dir_.mkdir("cwd/ONDRIX.CFG");
  dir_.write("cwd/ondrix.cfg", "cwd");
  dir_.mkdir("a/ONDRIX.CFG");
  dir_.write("a/Ondrix.cfg", "a");
  EXPECT_EQ(find(dir_ / "a"), "ondrix.cfg");
  // With the file in cwd gone, only the directory of that name is left there, so the search must
  // go on to a.
  std::remove((dir_ / "cwd/ondrix.cfg").c_str());
  EXPECT_EQ(find(dir_ / "a"), dir_ / "a/Ondrix.cfg");
}

}  // namespace
}  // namespace ondrix::platform
