/*
 * Packs two colour numbers into the attribute byte of a text cell.
 */
#pragma once
#include <cstdint>

namespace ondrix::screen {

// Colour attribute: background * 16 + foreground, bit 7 blink.
constexpr std::uint8_t attr(std::uint8_t foreground, std::uint8_t background) {
  // White on Blue gives 1 * 16 + 15 = 0x1F; a background of 8 or more sets the blink bit.
  return static_cast<std::uint8_t>((background << 4) | foreground);
}

enum Colour : std::uint8_t {
  Black = 0, Blue, Green, Cyan, Red, Magenta, Brown, LightGrey,
  DarkGrey, LightBlue, LightGreen, LightCyan, LightRed, LightMagenta, Yellow, White,
};

constexpr std::uint8_t kBlink = 0x80;

}  // namespace ondrix::screen
