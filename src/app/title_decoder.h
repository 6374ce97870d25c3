#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "screen/cell_buffer.h"

namespace ondrix::app {

// What decoding a coded screen image did.
struct DecodeResult {
  std::size_t consumed = 0;  // bytes taken, count and character bytes included
  bool clipped = false;      // some cells fell beyond the last cell and were dropped
  bool truncated = false;    // the last code lacked its count or character byte
};

// Expands a run-length coded text-screen image into `page` (text-memory
// layout), starting at byte offset `first` (a cell boundary; 0 is the top
// left). Codes: 0-15 foreground (blink cleared), 16-23 background, 24 next
// line, 25 n: n+1 blanks, 26 n c: n+1 cells of c, 27 toggle blink, 28-255
// one cell of that character. Nothing is ever written outside the page,
// whatever the bytes; a truncated last code is dropped.
DecodeResult decode_screen_image(std::span<const std::uint8_t> coded,
                                 std::span<std::uint8_t, screen::kScreenBytes> page,
                                 std::size_t first = 0);

}  // namespace ondrix::app
