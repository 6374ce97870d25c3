/*
 * Checks the code page table from two sides: one test sweeps all 256 codes for properties the
 * whole table must have, the other pins chosen codes to exact glyphs. The sweep decodes the UTF-8
 * form again and compares it with the code point, so the two conversion functions are held to the
 * same answer.
 */
#include "screen/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace ondrix::screen {
namespace {

// Takes one character of one to three bytes. E2 96 88 gives 0x2000 + 0x580 + 0x08 = 0x2588.
char32_t decode_utf8(const std::string& s) {
  const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  if (s.size() == 1 && b(0) < 0x80) return b(0);
  if (s.size() == 2 && (b(0) & 0xE0) == 0xC0 && (b(1) & 0xC0) == 0x80)
    return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (s.size() == 3 && (b(0) & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80)
    return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  // A wrong length or a bad lead or continuation byte ends here, with a value no code point has,
  // so the comparison fails.
  return 0xFFFFFFFF;
}

TEST(Cp437, EveryCodeIsAPrintableGlyph) {
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    const char32_t u = cp437_to_unicode(static_cast<std::uint8_t>(code));
    EXPECT_GE(u, 0x20u) << code;                             // no C0 control
    EXPECT_FALSE(u >= 0x7F && u <= 0x9F) << code;           // no DEL, no C1 control
    EXPECT_FALSE(u >= 0xD800 && u <= 0xDFFF) << code;       // no lone surrogate
    EXPECT_EQ(decode_utf8(cp437_to_utf8(static_cast<std::uint8_t>(code))), u) << code;
    // Code 0 is a blank like code 32, so it stays out of the uniqueness check.
    if (code != 0) {
      EXPECT_TRUE(seen.insert(u).second) << code << " shares its glyph";
    }
  }
  EXPECT_EQ(cp437_to_unicode(0), U' ');  // NUL shows as a blank cell
}

TEST(Cp437, KnownGlyphs) {
  const std::pair<std::uint8_t, char32_t> cases[] = {
      {178, 0x2593}, {219, 0x2588}, {251, 0x221A}, {254, 0x25A0}, {0x1B, 0x2190},
      {0x0D, 0x266A}, {0x0A, 0x25D9}, {0x07, 0x2022}, {0x7F, 0x2302}, {0x80, 0x00C7},
      {0xE1, 0x00DF}, {0xFF, 0x00A0}, {'A', U'A'},
      // Box characters the windows are drawn with.
      {201, 0x2554}, {205, 0x2550}, {187, 0x2557}, {186, 0x2551}, {200, 0x255A}, {188, 0x255D},
      {218, 0x250C}, {196, 0x2500}, {191, 0x2510}, {179, 0x2502}, {192, 0x2514}, {217, 0x2518},
  };
  for (const auto& [code, glyph] : cases) EXPECT_EQ(cp437_to_unicode(code), glyph) << int(code);
  EXPECT_EQ(cp437_to_utf8(219), "\xE2\x96\x88");
  EXPECT_EQ(cp437_to_utf8(0x80), "\xC3\x87");
}

}  // namespace
}  // namespace ondrix::screen
