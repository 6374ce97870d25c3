/*
 * Covers how settings reach the process: drives go into environment variables, MSGIDs need a zone
 * for each forum, and loaded settings fill the exchange settings. The tests use the real
 * environment and a temporary directory, so the scoped helpers have to stay alive while the calls
 * read them. The second test loads one file twice, and only the CFG's zone differs.
 */
#include "app/network_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/temp_dir.h"

namespace ondrix::app {
namespace {

TEST(NetworkSettings, DrivesFillOnlyWhatTheEnvironmentLeavesOpen) {
  testing::ScopedEnv given("ONDRIX_DRIVE_Q", "/from/env");
  ::unsetenv("ONDRIX_DRIVE_R");
  config::Settings s;
  s.drives = {{'Q', "/from/settings/q"}, {'R', "/from/settings/r"}};
  apply_drives(s);
  EXPECT_STREQ(std::getenv("ONDRIX_DRIVE_Q"), "/from/env");
  EXPECT_STREQ(std::getenv("ONDRIX_DRIVE_R"), "/from/settings/r");
  ::unsetenv("ONDRIX_DRIVE_R");
}

TEST(NetworkSettings, MsgidsNeedAZoneForEveryForumAndStateLivesBesideTheForumFile) {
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
  EXPECT_EQ(load_network_settings("", with_zone, lists).error, "");
  // Forum B brings zone 21 in its own address, so A is the one named.
  EXPECT_EQ(load_network_settings("", without_zone, lists).error,
            dir / "ondrix.toml" + ":2: msgid = true needs a zone, but ONDRIX.CFG gives none and [forum.A] no address");

  const NetworkSettings ok = load_network_settings("", with_zone, lists);
  exchange::ExchangeSettings e;
  fill_exchange_settings(ok.file, dir / "ONDRIX.DAT", e);
  EXPECT_TRUE(e.msgid);
  EXPECT_EQ(e.state_dir, dir.path());
  EXPECT_NE(e.serials, nullptr);
  // A bare file name has no directory part, and the state directory becomes the current one.
  fill_exchange_settings(ok.file, "ONDRIX.DAT", e);
  EXPECT_EQ(e.state_dir, ".");
}

}  // namespace
}  // namespace ondrix::app
