/*
 * Compares the control lines byte for byte with their expected forms, then runs local_utc_offset()
 * and tzutc_kludge() together under several time zones, with summer and winter for one of them.
 */
#include "fido/kludges.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "testing/temp_dir.h"

namespace ondrix::exchange {
namespace {

TEST(Kludges, ExactForms) {
  const auto msgid = [](std::string_view address, std::uint32_t serial) {
    // The leading "x" shows that the line is appended and what `out` held is kept.
    std::string out = "x";
    append_msgid_kludge(out, address, serial);
    return out;
  };
  EXPECT_EQ(msgid("2:250/17", 0x65f3a1u), "x\x01MSGID: 2:250/17 0065f3a1\r");
  EXPECT_EQ(msgid("21:1/100.17", 0xFFFFFFFFu), "x\x01MSGID: 21:1/100.17 ffffffff\r");
  EXPECT_EQ(chrs_kludge(), "\x01" "CHRS: CP437 2\r");
  // Half and three-quarter hours show that the last two digits are minutes, not a fraction: 19800
  // seconds are 330 minutes, so "0530".
  const struct {
    long offset;
    std::string kludge;
  } zones[] = {{-5 * 3600, "\x01TZUTC: -0500\r"}, {3600, "\x01TZUTC: 0100\r"}, {0, "\x01TZUTC: 0000\r"},
               {5 * 3600 + 1800, "\x01TZUTC: 0530\r"}, {-(9 * 3600 + 1800), "\x01TZUTC: -0930\r"},
               {13 * 3600 + 45 * 60, "\x01TZUTC: 1345\r"}};
  for (const auto& z : zones) EXPECT_EQ(tzutc_kludge(z.offset), z.kludge) << z.offset;
}

TEST(Kludges, OffsetOfTheLocalZoneWestAndEast) {
  const struct {
    const char* tz;
    std::time_t when;
    std::string kludge;
  } cases[] = {
      {"EST5EDT,M3.2.0,M11.1.0", 1767225600, "\x01TZUTC: -0500\r"},  // 2026-01-01, winter
      {"EST5EDT,M3.2.0,M11.1.0", 1783296000, "\x01TZUTC: -0400\r"},  // 2026-07-06, summer
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1767225600, "\x01TZUTC: 0100\r"},
      {"IST-5:30", 1767225600, "\x01TZUTC: 0530\r"},
      {"UTC0", 1767225600, "\x01TZUTC: 0000\r"},
  };
  for (const auto& c : cases) {
    // Setting TZ is not enough, since localtime_r need not look at it again; tzset() makes the new
    // zone count.
    testing::ScopedEnv tz("TZ", c.tz);
    ::tzset();
    EXPECT_EQ(tzutc_kludge(local_utc_offset(c.when)), c.kludge) << c.tz;
  }
  ::tzset();
}

}  // namespace
}  // namespace ondrix::exchange
