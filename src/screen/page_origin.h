#pragma once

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

}  // namespace ondrix::screen
