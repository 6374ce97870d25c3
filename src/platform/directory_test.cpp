/*
 * Checks directory listing and case-blind lookup against real entries in a temporary directory.
 * Names that differ only in case are created side by side, so the file system under the temporary
 * directory must tell case apart.
 */
#include "platform/directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "platform/io_error.h"
#include "testing/temp_dir.h"

namespace ondrix::platform {
namespace {

using testing::TempDir;

// Link targets are relative, so they resolve inside the temporary directory. DANGLING belongs with
// the others because following it finds nothing.
TEST(Directory, EveryEntryOnceWithItsKind) {
  TempDir dir;
  dir.write("FILE", "x");
  dir.mkdir("SUB");
  ASSERT_EQ(::symlink("FILE", (dir / "TO_FILE").c_str()), 0);
  ASSERT_EQ(::symlink("SUB", (dir / "TO_SUB").c_str()), 0);
  ASSERT_EQ(::symlink("NOWHERE", (dir / "DANGLING").c_str()), 0);
  std::vector<std::string> regular, other;
  for_each_entry(dir.path(), [&](const DirectoryEntry& e) {
    (e.is_regular_file() ? regular : other).emplace_back(e.name());
  });
  // readdir promises no order, so both lists are sorted before they are compared.
  std::sort(regular.begin(), regular.end());
  std::sort(other.begin(), other.end());
  EXPECT_EQ(regular, (std::vector<std::string>{"FILE", "TO_FILE"}));
  EXPECT_EQ(other, (std::vector<std::string>{"DANGLING", "SUB", "TO_SUB"}));

  // One path is missing and the other is a file; opendir fails on both, and the message must name
  // the path.
  for (const std::string& bad : {dir / "missing", dir / "FILE"}) {
    try {
      for_each_entry(bad, [](const DirectoryEntry&) {});
      ADD_FAILURE() << bad << " listed";
    } catch (const IoError& e) {
      EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
    }
  }
}

TEST(Directory, CaseVariantsExactFirstThenByteOrder) {
  TempDir dir;
  dir.write("Ondrix.Dat", "mixed");
  dir.write("ondrix.dat", "lower");
  dir.write("ONDRIX.DAT", "upper");
  // Exact spelling wins over every variant.
  EXPECT_EQ(match_in_directory(dir.path(), "ondrix.dat"), "ondrix.dat");
  // No exact spelling: the variant first by byte order (upper case first).
  EXPECT_EQ(match_in_directory(dir.path(), "ONDRIX.dAT"), "ONDRIX.DAT");
  // With the upper-case name gone, Ondrix.Dat beats ondrix.dat because 'O' (0x4F) sorts before 'o'
  // (0x6F).
  std::remove((dir / "ONDRIX.DAT").c_str());
  EXPECT_EQ(match_in_directory(dir.path(), "ONDRIX.DAT"), "Ondrix.Dat");
  EXPECT_EQ(match_in_directory(dir.path() + "/", "ONDRIX.DAT"), "Ondrix.Dat");
  EXPECT_EQ(match_in_directory(dir.path(), "OTHER.DAT"), "");
  // A directory that cannot be opened gives an empty result here, where for_each_entry throws.
  EXPECT_EQ(match_in_directory(dir / "missing", "X"), "");
}

TEST(Directory, RegularFileMatchSkipsWhatIsNoFile) {
  TempDir dir;
  dir.mkdir("ONDRIX.CFG");     // exact name, but a directory
  dir.mkdir("Ondrix.cfg");     // sorts before the file, but a directory
  dir.write("ondrix.cfg", "x");
  EXPECT_EQ(match_in_directory(dir.path(), "ONDRIX.CFG"), "ONDRIX.CFG");
  EXPECT_EQ(match_in_directory(dir.path(), "ONDRIX.CFG", EntryKind::RegularFile), "ondrix.cfg");
  // With the file gone only the two directories match, and neither may be returned.
  std::remove((dir / "ondrix.cfg").c_str());
  EXPECT_EQ(match_in_directory(dir.path(), "ONDRIX.CFG", EntryKind::RegularFile), "");
}

}  // namespace
}  // namespace ondrix::platform
