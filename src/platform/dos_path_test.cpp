#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace ondrix::platform {
namespace {

using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;

TEST(ToPosix, SeparatorsAndDrives) {
  ScopedEnv c("ONDRIX_DRIVE_C", "/srv/bbs/c");
  ScopedEnv d("ONDRIX_DRIVE_D", "/srv/d/");
  struct Case {
    const char* dos;
    const char* posix;
  };
  const Case cases[] = {
      {"C:\\QB\\MSGS\\", "/srv/bbs/c/QB/MSGS/"},
      {"c:\\qb", "/srv/bbs/c/qb"},        // drive letters have no case
      {"C:QB", "/srv/bbs/c/QB"},          // drive without a root
      {"D:\\\\X", "/srv/d/X"},            // root already ends in '/', no doubled separator
      {"SUB\\FILE.DAT", "SUB/FILE.DAT"},  // relative names stay relative
      {"a/b\\c", "a/b/c"},
      {"", "."},
      {"1:\\X", "1:/X"},                  // not a drive letter
  };
  for (const Case& cs : cases) {
    PathResult r = to_posix(cs.dos);
    ASSERT_TRUE(r) << cs.dos << ": " << r.error();
    EXPECT_EQ(r.value(), cs.posix) << cs.dos;
  }
}

TEST(ToPosix, UnmappedDriveNamesTheVariable) {
  ScopedEnv empty("ONDRIX_DRIVE_E", "");
  ::unsetenv("ONDRIX_DRIVE_F");
  for (const char* dos : {"E:\\X", "f:\\X"}) {
    PathResult r = to_posix(dos);
    EXPECT_FALSE(r) << dos;
    std::string var = std::string("ONDRIX_DRIVE_") + static_cast<char>(std::toupper(dos[0]));
    EXPECT_NE(r.error().find(var), std::string::npos) << r.error();
  }
  EXPECT_FALSE(resolve_path("F:\\X"));
}

TEST(ResolvePath, EveryComponentMatchedIgnoringCase) {
  TempDir dir;
  dir.mkdir("Board/msgs");
  dir.write("Board/msgs/General.Msg", "x");
  ScopedEnv drive("ONDRIX_DRIVE_C", dir.path());
  struct Case {
    std::string dos;
    std::string posix;
  };
  const Case cases[] = {
      {"C:\\BOARD\\MSGS\\GENERAL.MSG", dir / "Board/msgs/General.Msg"},
      {"C:\\BOARD\\MSGS\\", dir / "Board/msgs/"},
      // A missing component is kept as written, and so is all behind it.
      {"C:\\BOARD\\NEW\\GENERAL.MSG", dir / "Board/NEW/GENERAL.MSG"},
      {"C:\\BOARD\\MSGS\\NEW.MSG", dir / "Board/msgs/NEW.MSG"},
      {dir.path() + "//board/./MSGS/../msgs/general.msg", dir / "Board/./msgs/../msgs/General.Msg"},
  };
  // A run's cache of directories gives the same answers, filled or not.
  PathCache cache;
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      for (PathCache* with : {static_cast<PathCache*>(nullptr), &cache}) {
        PathResult r = resolve_path(c.dos, with);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r.value(), c.posix) << c.dos << (with ? " (cached)" : "");
      }
    }
  }
  // A directory that was missing is looked for again, not kept as written.
  dir.mkdir("Board/nEw");
  EXPECT_EQ(resolve_path("C:\\BOARD\\NEW\\GENERAL.MSG", &cache).value(), dir / "Board/nEw/GENERAL.MSG");
  ScopedCwd cwd(dir.path());
  for (PathCache* with : {static_cast<PathCache*>(nullptr), &cache}) {
    PathResult relative = resolve_path("board\\MSGS\\general.msg", with);
    EXPECT_EQ(relative.value(), "Board/msgs/General.Msg");
  }
}

}  // namespace
}  // namespace ondrix::platform
