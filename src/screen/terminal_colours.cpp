/*
 * Maps DOS attribute bytes to what a terminal can show. The depth picked by colour_depth decides
 * which branch of terminal_style runs: the colour branches translate through ansi_colour, while
 * monochrome leaves both colours at -1 and compares lightness instead.
 */
#include "screen/terminal_colours.h"

namespace ondrix::screen {

namespace {

// How light each DOS colour looks, for the monochrome rendering.
constexpr int kLightness[16] = {0, 1, 4, 6, 2, 3, 5, 7, 3, 5, 8, 10, 6, 7, 11, 12};

}  // namespace

int ansi_colour(std::uint8_t dos_colour) {
  // DOS keeps blue in bit 0 and red in bit 2, ANSI the reverse, so 6 (red and green) becomes 3;
  // bit 3, bright, carries over, so 14 gives 11.
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[dos_colour & 7] + (dos_colour & 8);
}

TerminalStyle terminal_style(std::uint8_t attr, ColourDepth depth) {
  const std::uint8_t fg = attr & 0x0F;
  // Three bits only, as bit 7 is blink: 0x9E is a blinking 14 on 1.
  const std::uint8_t bg = (attr >> 4) & 0x07;
  TerminalStyle s;
  s.blink = (attr & 0x80) != 0;
  switch (depth) {
    case ColourDepth::Sixteen:
      s.fg = ansi_colour(fg);
      s.bg = ansi_colour(bg);
      break;
    case ColourDepth::Eight:
      s.fg = ansi_colour(fg & 7);
      s.bg = ansi_colour(bg);
      s.bold = fg >= 8;
      break;
    case ColourDepth::Mono: {
      constexpr std::uint8_t kGrey = 7, kCyan = 3, kRed = 4, kYellow = 14, kDarkGrey = 8;
      s.reverse = bg == kGrey || bg == kCyan || kLightness[bg] > kLightness[fg];
      const bool mark = fg == kYellow || (s.reverse && fg == kRed);
      if (mark && bg == 0) {
        s.reverse = true;  // progress done against its track
      } else if (mark) {
        s.underline = true;
        s.bold = true;
      } else if (fg > kDarkGrey) {
        s.bold = bg == 0 || s.reverse;
      }
      break;
    }
  }
  return s;
}

ColourDepth colour_depth(int colours, const char* no_color) {
  if (no_color && *no_color) return ColourDepth::Mono;
  if (colours >= 16) return ColourDepth::Sixteen;
  if (colours >= 8) return ColourDepth::Eight;
  return ColourDepth::Mono;
}

}  // namespace ondrix::screen
