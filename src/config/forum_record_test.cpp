/*
 * Pins the record's byte layout: where each field sits, how strings and numbers are encoded, and
 * which bytes a setter may touch. Patterned raw records from noise() show any byte that was moved
 * or changed, and compile-time checks cover the inputs that from_bytes() must not accept.
 */
#include "config/forum_record.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <vector>

#include "testing/fixed_bytes.h"

namespace ondrix::config {
namespace {

// Runs 7, 138, 13 and so on. As 131 is odd, 256 neighbouring bytes all differ, so a value taken
// from a nearby wrong offset does not pass by chance.
std::vector<std::uint8_t> noise(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 131 + 7) & 0xFF);
  return v;
}

TEST(ForumRecord, FieldsSitAtTheirOffsets) {
  ForumRecord r;
  r.set_area_name("FIDO.ECHO");
  r.set_msg_file_name("MSGS");
  r.set_host_path("C:\\QB\\");
  r.set_fido_path("C:\\FIDO\\ECHO\\");
  r.set_origin_line("My Board");
  // The two bytes of each number differ and no two numbers are alike, so swapped bytes or swapped
  // fields both show.
  r.set_orig_node(0x0102);
  r.set_dest_node(0x0304);
  r.set_orig_net(0x0506);
  r.set_dest_net(0xFFFE);
  r.set_delete_imported_byte(1);

  auto b = r.bytes();
  ASSERT_EQ(b.size(), 1289u);
  auto text_at = [&](std::size_t off) {
    return std::string(reinterpret_cast<const char*>(&b[off + 1]), b[off]);
  };
  EXPECT_EQ(text_at(0), "FIDO.ECHO");
  EXPECT_EQ(text_at(256), "MSGS");
  EXPECT_EQ(text_at(512), "C:\\QB\\");
  EXPECT_EQ(text_at(768), "C:\\FIDO\\ECHO\\");
  EXPECT_EQ(text_at(1024), "My Board");
  // Node, node, net, net; least significant byte first.
  const std::uint8_t numbers[] = {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0xFE, 0xFF, 0x01};
  for (std::size_t i = 0; i < sizeof numbers; ++i) EXPECT_EQ(b[1280 + i], numbers[i]) << 1280 + i;
}

TEST(ForumRecord, RawBytesRoundTripUnchanged) {
  const auto raw = noise(ForumRecord::kSize);
  ForumRecord r = testing::from_bytes<ForumRecord>(raw);
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), r.bytes().begin()));
  // Reading goes by the length byte: raw[0] is 7, so the name is bytes 1..7.
  EXPECT_EQ(r.area_name(), std::string(reinterpret_cast<const char*>(&raw[1]), raw[0]));
  // raw[1280] is 7 and raw[1281] is 138, which makes 7 + 138 * 256 = 35335.
  EXPECT_EQ(r.orig_node(), raw[1280] | (raw[1281] << 8));
  EXPECT_EQ(r.dest_net(), raw[1286] | (raw[1287] << 8));
  EXPECT_EQ(r.delete_imported(), raw[1288] != 0);
}

// A short record cannot be given at all: only exactly kSize bytes, by type.
template <class Bytes>
concept Decodable = requires(const Bytes& b) { ForumRecord::from_bytes(b); };
// An array carries its size in its type and converts to the fixed-size span only when the sizes
// agree. A vector's size is known at run time only, so it does not convert implicitly, however
// many bytes it holds.
static_assert(Decodable<std::array<std::uint8_t, ForumRecord::kSize>>);
static_assert(!Decodable<std::array<std::uint8_t, ForumRecord::kSize - 1>>);
static_assert(!Decodable<std::vector<std::uint8_t>>);

TEST(ForumRecord, SettingAStringKeepsTheBytesBehindIt) {
  const auto raw = noise(ForumRecord::kSize);
  ForumRecord r = testing::from_bytes<ForumRecord>(raw);
  // The old length byte here is 7, so the old text's characters at 1027 to 1031 are now behind the
  // string and must survive.
  r.set_origin_line("AB");
  auto b = r.bytes();
  EXPECT_EQ(b[1024], 2);
  EXPECT_EQ(b[1025], 'A');
  EXPECT_EQ(b[1026], 'B');
  for (std::size_t i = 0; i < ForumRecord::kSize; ++i) {
    if (i < 1024 || i > 1026) {
      EXPECT_EQ(b[i], raw[i]) << "byte " << i;
    }
  }
}

TEST(ForumRecord, LongStringStopsAt255AndStaysInItsField) {
  ForumRecord r;
  // 255 characters fill bytes 1 to 255; one more would land on byte 256, the length byte of
  // MsgFileName.
  r.set_area_name(std::string(300, 'N'));
  EXPECT_EQ(r.area_name(), std::string(255, 'N'));
  EXPECT_EQ(r.bytes()[0], 255);
  EXPECT_EQ(r.msg_file_name(), "");  // the next field's length byte is untouched
  EXPECT_EQ(r.bytes()[256], 0);
}

TEST(ForumRecord, DeleteFlagIsAnyNonZeroByte) {
  ForumRecord r;
  EXPECT_FALSE(r.delete_imported());
  // 0x80 and 0xFF must read as true and also keep their value, not be reduced to 1.
  for (std::uint8_t v : {std::uint8_t{1}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
    r.set_delete_imported_byte(v);
    EXPECT_TRUE(r.delete_imported());
    EXPECT_EQ(r.delete_imported_byte(), v);  // written back as held
  }
}

}  // namespace
}  // namespace ondrix::config
