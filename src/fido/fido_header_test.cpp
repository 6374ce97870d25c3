/*
 * Checks the byte layout of FidoHeader: a header filled through its setters is compared with a
 * hand-built block, and hand-built blocks are read back through the getters. Static assertions
 * settle which argument types from_bytes() takes, so a break there stops the build.
 */
#include "fido/fido_header.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <vector>

#include "testing/fixed_bytes.h"

namespace ondrix::exchange {
namespace {

TEST(FidoHeader, NumbersSitLittleEndianAtTheirOffsets) {
  FidoHeader h;
  // The nine values use each byte from 0x01 to 0x12 once, so a swapped pair or a misplaced field
  // shows up in the comparison.
  h.set_times_read(0x0102);
  h.set_dest_node(0x0304);
  h.set_orig_node(0x0506);
  h.set_cost(0x0708);
  h.set_orig_net(0x090A);
  h.set_dest_net(0x0B0C);
  h.set_reply_link(0x0D0E);
  h.set_attributes(0x0F10);
  h.set_next_reply(0x1112);
  std::vector<std::uint8_t> expected(190, 0);
  const struct {
    std::size_t at;
    std::uint8_t lo, hi;
  } fields[] = {{164, 0x02, 0x01}, {166, 0x04, 0x03}, {168, 0x06, 0x05},
                {170, 0x08, 0x07}, {172, 0x0A, 0x09}, {174, 0x0C, 0x0B},
                {184, 0x0E, 0x0D}, {186, 0x10, 0x0F}, {188, 0x12, 0x11}};
  for (const auto& f : fields) {
    expected[f.at] = f.lo;
    expected[f.at + 1] = f.hi;
  }
  // Bytes outside the nine fields stay 0 in `expected`, so a setter that writes beyond its two
  // bytes fails here.
  EXPECT_EQ(std::vector<std::uint8_t>(h.bytes().begin(), h.bytes().end()), expected);

  const FidoHeader back = testing::from_bytes<FidoHeader>(expected);
  EXPECT_EQ(back.orig_net(), 0x090A);
  EXPECT_EQ(back.reply_link(), 0x0D0E);
  EXPECT_EQ(back.attributes(), 0x0F10);
}

TEST(FidoHeader, NamesEndAtTheirFirstNul) {
  std::vector<std::uint8_t> raw(200, 0);
  // The explicit length keeps the inner NUL: 9 letters and blank, the NUL, 2 odd bytes, 7 letters
  // and the literal's own NUL make 20.
  const std::string from = std::string("Bob Smith\0\x7F\x12garbage", 20);
  const std::string subject(72, 's');  // a full field has no NUL at all
  std::copy(from.begin(), from.end(), raw.begin());
  std::copy(subject.begin(), subject.end(), raw.begin() + 72);
  raw[144] = 'x';  // the date-time field right behind the subject
  const FidoHeader h = testing::from_bytes<FidoHeader>(raw);
  EXPECT_EQ(h.from_name(), "Bob Smith");
  EXPECT_EQ(h.to_name(), "");
  EXPECT_EQ(h.subject(), subject);
  EXPECT_EQ(h.date_time_field()[0], 'x');
}

// Short input cannot be given at all: only exactly kSize bytes, by type.
template <class Bytes>
concept Decodable = requires(const Bytes& b) { FidoHeader::from_bytes(b); };
static_assert(Decodable<std::array<std::uint8_t, FidoHeader::kSize>>);
static_assert(!Decodable<std::array<std::uint8_t, FidoHeader::kSize - 1>>);
// A vector or a dynamic span knows its size only at run time.
static_assert(!Decodable<std::vector<std::uint8_t>>);
static_assert(!Decodable<std::span<const std::uint8_t>>);

}  // namespace
}  // namespace ondrix::exchange
