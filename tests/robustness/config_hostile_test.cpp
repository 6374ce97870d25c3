// ONDRIX.CFG and ONDRIX.DAT as a damaged disk or a careless editor may
// leave them: random bytes of every size.
#include <gtest/gtest.h>

#include <string>

#include "config/config_values.h"
#include "config/forum_file.h"
#include "robustness/hostile.h"

namespace ondrix::robustness {
namespace {

// Text biased toward line ends, end-of-file marks and very long lines.
std::string hostile_config(Rng& rng) {
  std::string out;
  const std::size_t pieces = rng.size(0, 12);
  for (std::size_t i = 0; i < pieces; ++i) {
    switch (rng.below(6)) {
      case 0: out += std::string(rng.size(200, 5000), static_cast<char>('A' + rng.below(26))); break;
      case 1: out += rng.pick(std::vector<std::string>{"\r\n", "\r", "\n", "\n\r", "\r\r\n", "\x1A"}); break;
      case 2: out += "2"; break;
      default: {
        const Bytes b = rng.bytes(rng.size(0, 40));
        out.append(b.begin(), b.end());
      }
    }
  }
  return out;
}

bool holds_line_end(const std::string& s) { return s.find_first_of("\r\n\x1A") != std::string::npos; }

// The file reader keeps only what can count of each line and must read
// exactly what parsing the whole text reads.
TEST(HostileConfig, RandomTextGivesShortCleanValues) {
  testing::TempDir dir;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Rng rng(0xCF600000u + static_cast<unsigned>(round));
    const std::string text = hostile_config(rng);
    const config::ConfigValues parsed = config::parse_config(text);
    EXPECT_LE(parsed.sysop_name.size(), 255u);
    EXPECT_LE(parsed.zone.size(), 255u);
    EXPECT_FALSE(holds_line_end(parsed.sysop_name));
    EXPECT_FALSE(holds_line_end(parsed.zone));
    if (!parsed.zone.empty()) {
      EXPECT_EQ(parsed.zone.back(), ':');
    }

    dir.write("ONDRIX.CFG", text);
    const config::ConfigValues read = config::read_config_file(dir / "ONDRIX.CFG");
    EXPECT_EQ(read.sysop_name, parsed.sysop_name);
    EXPECT_EQ(read.zone, parsed.zone);
  }
}

// Whole records load as they lie on disk, a torn last one is ignored, and
// saving what was loaded writes back exactly the whole records.
TEST(HostileConfig, RandomForumFilesSaveBackByteForByte) {
  testing::TempDir dir;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Rng rng(0xDA700000u + static_cast<unsigned>(round));
    const std::size_t size = rng.percent(30) ? 1289 * rng.size(0, 4) : rng.size(0, 6 * 1289);
    const Bytes bytes = rng.bytes(size);
    dir.write("ONDRIX.DAT", bytes);

    config::ForumLists lists;
    EXPECT_FALSE(config::load_forum_file(dir / "ONDRIX.DAT", lists).append_failed);
    ASSERT_EQ(lists.count(), size / 1289);
    for (std::size_t i = 1; i <= lists.count(); ++i) {
      const auto& r = lists.record(i).bytes();
      EXPECT_TRUE(std::equal(r.begin(), r.end(), bytes.begin() + static_cast<std::ptrdiff_t>((i - 1) * 1289)));
      EXPECT_EQ(lists.name(i), lists.record(i).area_name());
      EXPECT_EQ(lists.name(i).size(), bytes[(i - 1) * 1289]);
    }

    ASSERT_TRUE(config::save_forum_file(dir / "ONDRIX.DAT", lists));
    EXPECT_EQ(testing::read_bytes(dir / "ONDRIX.DAT"),
              Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size / 1289 * 1289)));
  }
}

}  // namespace
}  // namespace ondrix::robustness
