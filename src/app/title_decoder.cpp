/*
 * Runs a byte stream as drawing commands on a page of character and attribute pairs. The loop
 * takes one code at a time and updates the write position, the start of the current line and the
 * current attribute, while cells go out through one bounds-checked helper.
 */
#include "app/title_decoder.h"

#include <algorithm>

namespace ondrix::app {

DecodeResult decode_screen_image(std::span<const std::uint8_t> coded,
                                 std::span<std::uint8_t, screen::kScreenBytes> page,
                                 std::size_t first) {
  DecodeResult result;
  // Positions are kept within [0, kScreenBytes]: once at the end they stay
  // there, so a flood of next-line codes or long runs cannot overflow them.
  std::size_t position = std::min(first - first % 2, screen::kScreenBytes);
  // Next-line codes count from here, even after a long run has wrapped onto later rows.
  std::size_t line_start = position;
  std::uint8_t attribute = 0;

  auto put = [&](std::uint8_t ch, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (position >= screen::kScreenBytes) {
        result.clipped = true;
        return;
      }
      page[position] = ch;
      page[position + 1] = attribute;
      position += 2;
    }
  };

  std::size_t i = 0;
  const std::size_t n = coded.size();
  while (i < n) {
    const std::uint8_t code = coded[i];
    if (code <= 15) {
      // The mask 0x70 keeps the background and drops blink, so order matters: 9 then 27 gives
      // 0x89, but 27 then 9 gives 0x09.
      attribute = static_cast<std::uint8_t>((attribute & 0x70) | code);
      ++i;
    } else if (code <= 23) {
      attribute = static_cast<std::uint8_t>((attribute & 0x8F) | ((code - 16) << 4));
      ++i;
    } else if (code == 24) {
      line_start = std::min(line_start + screen::kRowBytes, screen::kScreenBytes);
      position = line_start;
      ++i;
    } else if (code == 25) {
      if (i + 1 >= n) {
        result.truncated = true;
        ++i;
        break;
      }
      put(' ', static_cast<std::size_t>(coded[i + 1]) + 1);
      i += 2;
    } else if (code == 26) {
      if (i + 2 >= n) {
        result.truncated = true;
        // One or two bytes may be left here, and both count as consumed.
        i = n;
        break;
      }
      put(coded[i + 2], static_cast<std::size_t>(coded[i + 1]) + 1);
      i += 3;
    } else if (code == 27) {
      attribute ^= 0x80;
      ++i;
    } else {
      put(code, 1);
      ++i;
    }
  }
  result.consumed = i;
  return result;
}

}  // namespace ondrix::app
