#include "screen/terminal_colours.h"

#include <gtest/gtest.h>

#include "screen/colours.h"

namespace ondrix::screen {
namespace {

TEST(TerminalColours, DosColoursInAnsiOrder) {
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int dos = 0; dos < 16; ++dos) EXPECT_EQ(ansi_colour(static_cast<std::uint8_t>(dos)), expected[dos]) << dos;
}

TEST(TerminalColours, AttributesOnEachDepth) {
  struct Case {
    std::uint8_t attr;
    ColourDepth depth;
    TerminalStyle expected;
  };
  using D = ColourDepth;
  const Case cases[] = {
      {attr(Yellow, Blue), D::Sixteen, {11, 4, false, false, false}},
      {attr(LightRed, Black), D::Sixteen, {9, 0, false, false, false}},
      {attr(Brown, Cyan), D::Sixteen, {3, 6, false, false, false}},
      {static_cast<std::uint8_t>(attr(White, Red) | kBlink), D::Sixteen, {15, 1, false, true, false}},
      {attr(Yellow, Blue), D::Eight, {3, 4, true, false, false}},
      {attr(DarkGrey, Black), D::Eight, {0, 0, true, false, false}},
      {attr(LightGrey, Magenta), D::Eight, {7, 5, false, false, false}},
      {static_cast<std::uint8_t>(attr(Green, Black) | kBlink), D::Eight, {2, 0, false, true, false}},
      {attr(LightGrey, Black), D::Mono, {-1, -1, false, false, false}},
      {attr(White, Blue), D::Mono, {-1, -1, true, false, false}},
      {attr(Black, LightGrey), D::Mono, {-1, -1, false, false, true}},
      {attr(Blue, Cyan), D::Mono, {-1, -1, false, false, true}},
      {attr(Yellow, LightGrey), D::Mono, {-1, -1, true, false, false}},
      {static_cast<std::uint8_t>(attr(LightRed, Black) | kBlink), D::Mono, {-1, -1, true, true, false}},
  };
  for (const auto& c : cases) {
    TerminalStyle s = terminal_style(c.attr, c.depth);
    EXPECT_EQ(s, c.expected) << "attr " << int(c.attr) << " depth " << int(c.depth) << ": got fg " << s.fg << " bg "
                             << s.bg << " bold " << s.bold << " blink " << s.blink << " reverse " << s.reverse;
  }
}

TEST(TerminalColours, DepthFromTheTerminalAndNoColor) {
  EXPECT_EQ(colour_depth(256, nullptr), ColourDepth::Sixteen);
  EXPECT_EQ(colour_depth(16, ""), ColourDepth::Sixteen);
  EXPECT_EQ(colour_depth(8, nullptr), ColourDepth::Eight);
  EXPECT_EQ(colour_depth(0, nullptr), ColourDepth::Mono);
  EXPECT_EQ(colour_depth(-1, nullptr), ColourDepth::Mono);
  EXPECT_EQ(colour_depth(256, "1"), ColourDepth::Mono);
}

}  // namespace
}  // namespace ondrix::screen
