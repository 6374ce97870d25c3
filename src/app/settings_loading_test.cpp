/*
 * Checks how settings reach the rest of the program: drives into the environment, MSGID zones
 * against the forum list, and forum sections and duplicate histories matched by area name in any
 * case. Each loading test writes its own settings file into a temporary directory and points
 * ONDRIX_SETTINGS at it, which is why the path list passed to load_settings_file() is empty. The
 * loaded result then goes through fill_run_settings(), whose state directory decides where the
 * histories are looked for.
 */
#include "app/settings_loading.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "runstate/dupe_history.h"
#include "testing/temp_dir.h"

namespace ondrix::app {
namespace {

TEST(SettingsLoading, DrivesFillOnlyWhatTheEnvironmentLeavesOpen) {
  testing::ScopedEnv given("ONDRIX_DRIVE_Q", "/from/env");
  ::unsetenv("ONDRIX_DRIVE_R");
  config::SettingsFile s;
  // Q is already set in the environment and R is not, so one mapping must be ignored and the other
  // applied.
  s.drives = {{'Q', "/from/settings/q"}, {'R', "/from/settings/r"}};
  apply_drives(s);
  EXPECT_STREQ(std::getenv("ONDRIX_DRIVE_Q"), "/from/env");
  EXPECT_STREQ(std::getenv("ONDRIX_DRIVE_R"), "/from/settings/r");
  ::unsetenv("ONDRIX_DRIVE_R");
}

TEST(SettingsLoading, MsgidsNeedAZoneForEveryForumAndStateLivesBesideTheForumFile) {
  testing::TempDir dir;
  dir.write("ondrix.toml", "[export]\nmsgid = true\n[forum.B]\naddress = \"21:1/100.17\"\n");
  testing::ScopedEnv named("ONDRIX_SETTINGS", dir / "ondrix.toml");
  config::ForumLists lists;
  for (const char* name : {"A", "B"}) {
    config::ForumRecord r;
    r.set_area_name(name);
    ASSERT_TRUE(lists.append(r));
  }
  config::ConfigValues with_zone{"Sysop", "2:"}, without_zone{"Sysop", ""};
  const Result<config::SettingsFile> refused = load_settings_file("", without_zone, lists);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            dir / "ondrix.toml" + ":2: msgid = true needs a zone, but ONDRIX.CFG gives none and [forum.A] no address");

  // With a zone configured the same file passes, although A still has no address.
  const Result<config::SettingsFile> ok = load_settings_file("", with_zone, lists);
  ASSERT_TRUE(ok) << ok.error();
  exchange::RunSettings e;
  fill_run_settings(*ok, dir / "ONDRIX.DAT", e);
  EXPECT_TRUE(e.msgid);
  EXPECT_EQ(e.state_dir, dir.path());
  EXPECT_NE(e.serials, nullptr);
  // The same settings object is filled again: a forum file named without a directory must replace
  // the earlier state directory with the current one.
  fill_run_settings(*ok, "ONDRIX.DAT", e);
  EXPECT_EQ(e.state_dir, ".");
}


// What SET does to a name (proper case) must not part a forum from its
// section or its history; a section for no forum is an error.
TEST(SettingsLoading, ForumSectionsAndHistoriesHoldForTheAreaNameInAnyCase) {
  // An empty `error` means the load succeeds, and only then are the address and the history files
  // looked at.
  const struct {
    const char* name;
    std::string toml;
    std::string forum;                  // the one AreaName in ONDRIX.DAT
    std::string error;                  // after "<file>:"
    std::string address;                // its MSGID address
    std::vector<std::string> before;    // history files there, each holding identity 77
    std::string after;                  // the one left holding it
    std::vector<std::string> gone;      // taken over
  } cases[] = {
      {"section as typed, name proper-cased", "[forum.PASCAL]\naddress = \"2:250/99.1\"\n", "Pascal", "",
       "2:250/99.1", {"ondrix.dupes.PASCAL"}, "ondrix.dupes.PASCAL", {}},
      {"history in another case is taken over", "[forum.Pascal]\naddress = \"2:250/99.1\"\n", "PASCAL", "",
       "2:250/99.1", {"ondrix.dupes.Pascal"}, "ondrix.dupes.PASCAL", {"ondrix.dupes.Pascal"}},
      {"the upper-case history wins over another", "", "Pascal", "", "2:250/17",
       {"ondrix.dupes.PASCAL", "ondrix.dupes.pascal"}, "ondrix.dupes.PASCAL", {}},
      {"a name with a blank, hashed", "[forum.\"MY ECHO\"]\naddress = \"21:1/100\"\n", "My Echo", "",
       "21:1/100", {"ondrix.dupes.~55dd37f210c5baa8"}, "ondrix.dupes.~d63804c22fe5ec28",
       {"ondrix.dupes.~55dd37f210c5baa8"}},
      {"no such forum", "[export]\nmsgid = true\n[forum.NOSUCH]\naddress = \"2:250/99\"\n", "PASCAL",
       "3: [forum.NOSUCH] names no forum in ONDRIX.DAT", "", {}, "", {}},
      {"no such forum, no keys", "[forum.GONE]\n", "PASCAL", "1: [forum.GONE] names no forum in ONDRIX.DAT",
       "", {}, "", {}},
      {"one forum twice", "[forum.PASCAL]\naddress = \"2:250/98\"\n[forum.Pascal]\naddress = \"2:250/99\"\n",
       "PASCAL", "3: [forum.Pascal] names the forum of [forum.PASCAL] again: the case of a name does not count",
       "", {}, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    dir.write("ondrix.toml", c.toml);
    testing::ScopedEnv named("ONDRIX_SETTINGS", dir / "ondrix.toml");
    config::ForumLists lists;
    config::ForumRecord r;
    r.set_area_name(c.forum);
    // Net 250 and node 17 are what the address falls back on when no section gives one: with zone
    // 2 that is 2:250/17, as the third case expects.
    r.set_orig_net(250);
    r.set_orig_node(17);
    ASSERT_TRUE(lists.append(r));
    // The zone is given throughout, so `msgid = true` in the case of the unknown forum cannot fail
    // for want of one and the stray section is the only error.
    const config::ConfigValues cfg{"Sysop", "2:"};
    const Result<config::SettingsFile> loaded = load_settings_file("", cfg, lists);
    EXPECT_EQ(loaded ? "" : loaded.error(), c.error.empty() ? "" : dir / "ondrix.toml:" + c.error);
    // CHECK asks for the stray sections apart, and gets the settings beside them.
    std::vector<std::string> strays;
    const Result<config::SettingsFile> for_check = load_settings_file("", cfg, lists, &strays);
    const bool stray = c.error.find("names no forum") != std::string::npos;
    // Collecting strays excuses only a section that names no forum. A forum named by two sections
    // is refused by both calls.
    EXPECT_EQ(bool(for_check), c.error.empty() || stray);
    EXPECT_EQ(strays, stray ? std::vector<std::string>{dir / "ondrix.toml:" + c.error} : std::vector<std::string>{});
    if (!loaded) continue;
    exchange::RunSettings e;
    e.config = cfg;
    fill_run_settings(*loaded, dir / "ONDRIX.DAT", e);
    EXPECT_EQ(exchange::msgid_address(r, e).to_string(), c.address);

    // The first file listed gets identity 77 and a later one 88. Where two histories compete,
    // finding 77 therefore proves that the first was chosen, here the upper-case one.
    for (std::size_t i = 0; i < c.before.size(); ++i)
      dir.write(c.before[i], std::vector<std::uint8_t>{static_cast<std::uint8_t>(i == 0 ? 77 : 88), 0, 0, 0, 0, 0, 0, 0});
    // This must come before the file checks: a history under another spelling is taken over only
    // when DupeHistory is put to use.
    EXPECT_TRUE(exchange::DupeHistory(e.state_dir, c.forum, 100).contains(77));
    EXPECT_TRUE(std::filesystem::exists(dir / c.after));
    for (const std::string& g : c.gone) EXPECT_FALSE(std::filesystem::exists(dir / g)) << g;
  }
}

}  // namespace
}  // namespace ondrix::app
