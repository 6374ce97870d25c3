#pragma once

#include "screen/backend.h"
#include "screen/cell_buffer.h"

namespace ondrix::screen {

// Where the 80x25 page sits on a terminal of the given size: the 0-based
// terminal column and row of its top left cell. A larger terminal gets the
// page in its middle (the spare half rounded down on the left and at the
// top); a smaller one is not offered the page at all.
struct PageOrigin {
  int col = 0;
  int row = 0;
  bool operator==(const PageOrigin&) const = default;
};

PageOrigin page_origin(int terminal_columns, int terminal_rows);

// The smallest terminal that shows the page: 80x24 loses one row of it.
inline constexpr int kLeastRows = kRows - 1;

// True when a row of the page holds nothing a user needs: blanks on black,
// the main screen's shaded fill, shadows.
bool row_is_backdrop(const CellBuffer& page, int row);

// The first page row a terminal of `terminal_rows` shows: 1, or 2 on a
// 24-row terminal when row 25 holds something (or the visible cursor) and
// row 1 does not. The screens keep row 25 to backdrop, so 1 is the rule.
int first_shown_row(const CellBuffer& page, const CursorState& cursor, int terminal_rows);

// True when a cell shows nothing: a blank on black.
bool cell_is_blank(const CellBuffer& page, int col, int row);

}  // namespace ondrix::screen
