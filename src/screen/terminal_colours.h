#pragma once
#include <cstdint>

namespace ondrix::screen {

enum class ColourDepth : std::uint8_t { Mono, Eight, Sixteen };

// How one attribute byte looks on a terminal. Colours are ANSI indexes
// (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white,
// 8..15 bright); -1 in monochrome, where only the flags count.
struct TerminalStyle {
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
  bool operator==(const TerminalStyle&) const = default;
};

// The ANSI index of a DOS colour (DOS blue is ANSI 4, DOS red ANSI 1, ...).
int ansi_colour(std::uint8_t dos_colour);

// A DOS attribute (background * 16 + foreground, bit 7 blink) on a terminal
// of the given depth: 16 colours as they are; 8 colours with bold for the
// bright foregrounds. Monochrome follows the monochrome adapter: normal,
// bright (bold), reverse and underline, so that what colour tells apart
// stays apart:
//  - reverse on a light background (grey, cyan: forms, bars, the focus) or
//    a background lighter than the text;
//  - yellow, the kit's mark colour, is reverse on black (the bar's done
//    cells against its bold track) and underlined and bold elsewhere (hot
//    keys, tagged entries); red on a light bar is underlined (hot keys);
//  - bright text is bold on black and in reverse, normal on the dark window
//    colours (so a label is normal and its hot key stands out);
//  - dark grey (shadows) is normal, never bold.
TerminalStyle terminal_style(std::uint8_t attr, ColourDepth depth);

// The depth to use for a terminal with `colours` colours; NO_COLOR set (not
// empty) means monochrome whatever the terminal has.
ColourDepth colour_depth(int colours, const char* no_color);

}  // namespace ondrix::screen
