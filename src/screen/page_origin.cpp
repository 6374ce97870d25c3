/*
 * Fits the fixed-size page to a terminal of another size: centred where there is room, and
 * otherwise starting at row 1 or 2, depending on which edge row holds something worth showing.
 */
#include "screen/page_origin.h"

#include <algorithm>

namespace ondrix::screen {

namespace {

constexpr std::uint8_t kFill = 178;      // the main screen's dark shade
constexpr std::uint8_t kFillAttr = 0x01;
constexpr std::uint8_t kShadowAttr = 0x08;

bool blank_char(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 0xFF; }

}  // namespace

PageOrigin page_origin(int terminal_columns, int terminal_rows) {
  // An odd spare cell goes to the right or bottom: 5 spare columns give an offset of 2. A terminal
  // that is too small gives 0.
  return {std::max(0, (terminal_columns - kColumns) / 2), std::max(0, (terminal_rows - kRows) / 2)};
}

bool cell_is_blank(const CellBuffer& page, int col, int row) {
  // The 0x70 bits are the background colour; a space on a coloured background is visible and so
  // not blank.
  return blank_char(page.ch(col, row)) && (page.attr(col, row) & 0x70) == 0;
}

bool row_is_backdrop(const CellBuffer& page, int row) {
  for (int col = 1; col <= kColumns; ++col) {
    const std::uint8_t ch = page.ch(col, row);
    const std::uint8_t attr = page.attr(col, row);
    if (cell_is_blank(page, col, row) || attr == kShadowAttr || (ch == kFill && attr == kFillAttr)) continue;
    return false;
  }
  return true;
}

int first_shown_row(const CellBuffer& page, const CursorState& cursor, int terminal_rows) {
  if (terminal_rows >= kRows) return 1;
  // A visible cursor on the last row makes that row needed even when it is only backdrop.
  const bool last_needed = !row_is_backdrop(page, kRows) || (cursor.shape != CursorShape::Hidden && cursor.row >= kRows);
  // Row 1 is given up only if it is backdrop; when both edge rows matter, the top one stays.
  return last_needed && row_is_backdrop(page, 1) ? 2 : 1;
}

}  // namespace ondrix::screen
