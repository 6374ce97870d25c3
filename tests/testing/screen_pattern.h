#pragma once
// A page to draw over, so that any stray write shows.
#include <cstdint>

#include "screen/screen.h"

namespace ondrix::testing {

// Every cell differs from every other one: its character tells the column,
// its attribute the row.
inline void paint_distinct_cells(screen::Screen& s) {
  for (int row = 1; row <= screen::kRows; ++row)
    for (int col = 1; col <= screen::kColumns; ++col)
      s.cells().set(col, row, static_cast<std::uint8_t>(' ' + col), static_cast<std::uint8_t>(row));
}

}  // namespace ondrix::testing
