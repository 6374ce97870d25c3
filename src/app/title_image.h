#pragma once
#include <cstdint>
#include <span>

namespace ondrix::app {

// The title picture in the run-length code of decode_screen_image: rows 1
// to 21 only, row 17 and rows 22 to 25 untouched.
std::span<const std::uint8_t> title_image();

}  // namespace ondrix::app
