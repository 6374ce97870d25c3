/*
 * Checks the field helpers at their edges: bytes behind the first NUL, text shorter than, equal to
 * and longer than the field, and empty input.
 */
#include "fido/fixed_fields.h"

#include <gtest/gtest.h>

#include <array>

namespace ondrix::exchange {
namespace {

using namespace std::string_literals;

TEST(TextFields, FieldToStringKeepsEveryByte) {
  std::array<std::uint8_t, 36> field{};
  for (std::size_t i = 0; i < 5; ++i) field[i] = static_cast<std::uint8_t>("SYSOP"[i]);
  field[20] = 'x';
  const std::string s = field_to_string(field);
  // 5 letters, 15 NULs, the 'x' at index 20 and 15 more NULs make the full 36 bytes.
  EXPECT_EQ(s, "SYSOP"s + std::string(15, '\0') + "x" + std::string(15, '\0'));
}

TEST(TextFields, StringToFieldFillsWithNulAndCutsAtWidth) {
  // A guard byte each side shows nothing is written outside the field.
  const struct {
    std::string text;
    std::string field;
  } cases[] = {
      {"", std::string(25, '\0')},
      {"John Doe", "John Doe"s + std::string(17, '\0')},
      {std::string(25, 'a'), std::string(25, 'a')},
      {std::string(30, 'b'), std::string(25, 'b')},
  };
  for (const auto& c : cases) {
    std::array<std::uint8_t, 27> buffer;
    buffer.fill(0xAA);
    // The field is bytes 1 to 25 of 27, which leaves the first and the last as guards.
    string_to_field(c.text, std::span(buffer).subspan(1, 25));
    EXPECT_EQ(buffer.front(), 0xAA);
    EXPECT_EQ(buffer.back(), 0xAA);
    EXPECT_EQ(std::string(buffer.begin() + 1, buffer.end() - 1), c.field) << c.text;
  }
}

TEST(TextFields, CutAtNul) {
  // The s suffix keeps the bytes behind the NUL; a plain literal would end there before the call.
  EXPECT_EQ(cut_at_nul("Bob\0garbage"s), "Bob");
  EXPECT_EQ(cut_at_nul("Bob"), "Bob");
  EXPECT_EQ(cut_at_nul("\0Bob"s), "");
  EXPECT_EQ(cut_at_nul(""), "");
}

}  // namespace
}  // namespace ondrix::exchange
