/*
 * Checks the DOS to ANSI colour mapping, the style of sample attributes at each depth, and the
 * choice of depth from a colour count and NO_COLOR. The monochrome test goes furthest: it fixes
 * the look of both sides of pairs seen next to each other and also demands that the two looks
 * differ, with one exception. The functions tested depend on their arguments alone, so no terminal
 * is needed.
 */
#include "screen/terminal_colours.h"

#include <gtest/gtest.h>

#include "screen/colours.h"

namespace ondrix::screen {
namespace {

TEST(TerminalColours, DosColoursInAnsiOrder) {
  // The second half is the first plus 8, so a mapping that lost the bright bit would fail here.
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
  // Values go in the order fg, bg, bold, blink, reverse; underline is left out and so false in all
  // of these. Yellow on Blue is 11 without bold at sixteen colours, but 3 with bold at eight.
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
      {attr(Black, LightGrey), D::Mono, {-1, -1, false, false, true}},
      {attr(Blue, Cyan), D::Mono, {-1, -1, false, false, true}},
      {static_cast<std::uint8_t>(attr(LightRed, Black) | kBlink), D::Mono, {-1, -1, true, true, false}},
  };
  for (const auto& c : cases) {
    TerminalStyle s = terminal_style(c.attr, c.depth);
    // GoogleTest has no printer for TerminalStyle and would show raw bytes, so the fields are
    // spelled out.
    EXPECT_EQ(s, c.expected) << "attr " << int(c.attr) << " depth " << int(c.depth) << ": got fg " << s.fg << " bg "
                             << s.bg << " bold " << s.bold << " blink " << s.blink << " reverse " << s.reverse;
  }
}

// What colour tells apart must stay apart in monochrome: each pair the kit
// and the windows put side by side, with the look each side gets.
TEST(TerminalColours, MonochromeKeepsApartWhatColourKeepsApart) {
  // The flags that may set two things apart here; blink is not compared.
  struct Look {
    bool bold, reverse, underline;
    bool operator==(const Look&) const = default;
  };
  // Also checks, for each attribute looked at, that monochrome names no colour.
  auto look = [](std::uint8_t a) {
    const TerminalStyle s = terminal_style(a, ColourDepth::Mono);
    EXPECT_EQ(s.fg, -1);
    EXPECT_EQ(s.bg, -1);
    return Look{s.bold, s.reverse, s.underline};
  };
  struct Pair {
    const char* what;
    std::uint8_t a, b;
    Look look_a, look_b;
  };
  // The look called hot is that of yellow on a dark colour other than black.
  constexpr Look normal{false, false, false}, bold{true, false, false}, reverse{false, true, false},
      reverse_bold{true, true, false}, hot{true, false, true}, reverse_hot{true, true, true};
  const Pair pairs[] = {
      {"bar track, cells done", attr(White, Black), attr(Yellow, Black), bold, reverse},
      {"what a shadow covers, the shadow", attr(LightGrey, Black), attr(DarkGrey, Black), normal, normal},
      {"bright text on black, its shadow", attr(LightRed, Black), attr(DarkGrey, Black), bold, normal},
      {"menu item, its hot key", attr(White, Blue), attr(Yellow, Blue), normal, hot},
      {"selected menu item, its hot key", attr(Blue, LightGrey), attr(Red, LightGrey), reverse, reverse_hot},
      {"menu item, selected menu item", attr(White, Blue), attr(Blue, LightGrey), normal, reverse},
      {"form label, its hot key", attr(Black, LightGrey), attr(Red, LightGrey), reverse, reverse_hot},
      {"field, focused field", attr(White, Blue), attr(White, Cyan), normal, reverse_bold},
      {"check box, focused check box", attr(Black, LightGrey), attr(White, Cyan), reverse, reverse_bold},
      {"button, its hot key", attr(White, Green), attr(Yellow, Green), normal, hot},
      {"focused button, its hot key", attr(White, Cyan), attr(Yellow, Cyan), reverse_bold, reverse_hot},
      {"pick entry, tagged entry", attr(LightCyan, Blue), attr(Yellow, Blue), normal, hot},
      {"message box text, its title", attr(White, Red), attr(Yellow, Red), normal, hot},
      {"screen background, side panes", attr(Blue, Black), attr(Black, Cyan), normal, reverse},
  };
  for (const Pair& p : pairs) {
    // Adds the pair's description to any failure reported in this pass of the loop.
    SCOPED_TRACE(p.what);
    const Look a = look(p.a), b = look(p.b);
    EXPECT_EQ(a, p.look_a) << "bold " << a.bold << " reverse " << a.reverse << " underline " << a.underline;
    EXPECT_EQ(b, p.look_b) << "bold " << b.bold << " reverse " << b.reverse << " underline " << b.underline;
    // Light grey text and the shadow over it are both normal, so that row is let off; the other
    // rows must differ.
    if (p.a != attr(LightGrey, Black)) {
      EXPECT_FALSE(a == b) << "the two look the same";
    }
  }
}

TEST(TerminalColours, DepthFromTheTerminalAndNoColor) {
  EXPECT_EQ(colour_depth(256, nullptr), ColourDepth::Sixteen);
  EXPECT_EQ(colour_depth(16, ""), ColourDepth::Sixteen);
  EXPECT_EQ(colour_depth(8, nullptr), ColourDepth::Eight);
  EXPECT_EQ(colour_depth(0, nullptr), ColourDepth::Mono);
  // tigetnum gives -1 when the terminal type lacks the capability, so it must count as no colours.
  EXPECT_EQ(colour_depth(-1, nullptr), ColourDepth::Mono);
  EXPECT_EQ(colour_depth(256, "1"), ColourDepth::Mono);
}

}  // namespace
}  // namespace ondrix::screen
