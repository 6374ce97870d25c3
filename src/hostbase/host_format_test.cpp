/*
 * Pins the byte layout of block 0 and of message headers, along with the block numbers stored in
 * the index. Expected blocks are built by hand at literal offsets and compared whole, so a shifted
 * field or a stray write fails the test even when getter and setter agree with each other.
 */
#include "hostbase/host_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace ondrix::exchange {
namespace {

TEST(BaseHeader, ShortBlockReadsAsZeroBehind) {
  // One byte short of a block, so only byte 127 is left to the zero fill.
  std::vector<std::uint8_t> raw(127, 0x5A);
  const auto m = int_to_mbf(7);
  std::copy(m.begin(), m.end(), raw.begin() + 8);
  const BaseHeader h = BaseHeader::from_bytes(raw);
  EXPECT_EQ(h.count(), 7.0);
  EXPECT_EQ(h.bytes()[126], 0x5A);
  EXPECT_EQ(h.bytes()[127], 0x00);
  EXPECT_EQ(BaseHeader::from_bytes({}).high(), 0.0);
}

TEST(BaseHeader, SettersTouchOnlyTheirBytes) {
  std::vector<std::uint8_t> raw(128);
  // The high bit is set in every byte, so none is zero or a space beforehand and a write outside
  // the four fields shows up in the comparison.
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i | 0x80);
  BaseHeader h = BaseHeader::from_bytes(raw);
  h.set_high(12);
  h.set_low(3);
  h.set_count(10);
  h.blank_text();
  std::vector<std::uint8_t> expected = raw;
  const Mbf high = int_to_mbf(12), low = int_to_mbf(3), count = int_to_mbf(10);
  std::copy(high.begin(), high.end(), expected.begin());
  std::copy(low.begin(), low.end(), expected.begin() + 4);
  std::copy(count.begin(), count.end(), expected.begin() + 8);
  std::fill(expected.begin() + 16, expected.begin() + 22, ' ');
  EXPECT_EQ(std::vector<std::uint8_t>(h.bytes().begin(), h.bytes().end()), expected);
  EXPECT_EQ(h.high(), 12.0);
  EXPECT_EQ(h.low(), 3.0);
}

TEST(HostHeader, NumberAndBlockCountLayout) {
  HostHeader h;
  h.set_number(2.0);
  h.set_block_count(3);
  std::vector<std::uint8_t> expected(128, 0);
  // Exponent byte 0x82 is 130, and 130 - 129 = 1 gives 1.0 * 2^1; the fraction bytes at 1..3 stay
  // zero.
  expected[4] = 0x82;  // MBF 2.0 at 1..4
  expected[9] = 3;
  EXPECT_EQ(std::vector<std::uint8_t>(h.bytes().begin(), h.bytes().end()), expected);
  EXPECT_EQ(h.number(), 2.0);
}

TEST(HostHeader, TextBlocksWrapModulo256) {
  const struct {
    std::uint8_t block_count;
    std::size_t text_blocks;
  } cases[] = {{1, 0}, {2, 1}, {255, 254}, {0, 255}};
  for (const auto& c : cases) {
    HostHeader h;
    h.set_block_count(c.block_count);
    EXPECT_EQ(h.text_blocks(), c.text_blocks) << int(c.block_count);
  }
}

TEST(HostHeader, ExportFlagIsExactlyE) {
  HostHeader h;
  for (const std::uint8_t v : {std::uint8_t{'E'}, std::uint8_t{'e'}, std::uint8_t{' '}, std::uint8_t{0}}) {
    h.bytes()[121] = v;
    EXPECT_EQ(h.flagged_for_export(), v == 'E') << int(v);
  }
}

TEST(IndexValue, HeaderBlockNumberCountedFromOne) {
  EXPECT_EQ(index_value(128), (Mbf{0x00, 0x00, 0x00, 0x82}));
  EXPECT_EQ(index_value(0), (Mbf{0x00, 0x00, 0x00, 0x81}));
  EXPECT_EQ(mbf_to_double(index_value(128ULL * 99)), 100.0);
  // The extra 64 bytes lie inside the block and do not change its number, which is below 2^24 and
  // so comes back exact.
  EXPECT_EQ(mbf_to_double(index_value(128ULL * 5'000'000 + 64)), 5'000'001.0);
}

}  // namespace
}  // namespace ondrix::exchange
