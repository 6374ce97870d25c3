#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screen/cell_buffer.h"

namespace ondrix::tools {

// The title picture as drawn in its source file: the cells and which of
// them the picture writes.
struct TitlePage {
  screen::CellBuffer cells;
  std::array<bool, screen::kColumns * screen::kRows> written{};
  bool is_written(int col, int row) const {
    return written[static_cast<std::size_t>((row - 1) * screen::kColumns + (col - 1))];
  }
};

// Reads the readable source ([art] rows in UTF-8, [colours] rules).
// Throws std::runtime_error naming the line for anything it cannot map.
TitlePage parse_title_source(std::string_view text);

// The run-length codes that draw exactly the written cells, row by row.
std::vector<std::uint8_t> encode_title(const TitlePage& page);

// The C++ source of the built-in image.
std::string title_image_cpp(const std::vector<std::uint8_t>& coded);

}  // namespace ondrix::tools
