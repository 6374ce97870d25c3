#include "screen/page_origin.h"

#include <gtest/gtest.h>

namespace ondrix::screen {
namespace {

TEST(PageOrigin, CentredOnLargerTerminalsAtTheCornerOtherwise) {
  struct Case {
    int cols, rows;
    PageOrigin origin;
  };
  const Case cases[] = {
      {80, 25, {0, 0}},   {81, 26, {0, 0}},  {82, 27, {1, 1}},   {132, 43, {26, 9}},
      {100, 25, {10, 0}}, {80, 50, {0, 12}}, {60, 20, {0, 0}},   {0, 0, {0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(page_origin(c.cols, c.rows), c.origin) << c.cols << "x" << c.rows;
}

}  // namespace
}  // namespace ondrix::screen

namespace ondrix::screen {
namespace {

// Which page row a 24-row terminal starts with: row 25 of fill and shadows
// is the one left out; were anything else there, the view moves down a row
// unless that would lose row 1's own content.
TEST(PageOrigin, A24RowTerminalLeavesOutTheBackdropRow) {
  struct Case {
    const char* what;
    int row;           // where the cell goes (0: none)
    std::uint8_t ch, attr;
    bool row1_text;    // row 1 holds text too
    int cursor_row;
    CursorShape shape;
    int first;
  };
  const Case cases[] = {
      {"blank page", 0, 0, 0, false, 1, CursorShape::Underline, 1},
      {"fill on 25", 25, 178, 0x01, false, 1, CursorShape::Underline, 1},
      {"shadow on 25", 25, 'A', 0x08, false, 1, CursorShape::Underline, 1},
      {"text on 25", 25, 'A', 0x0F, false, 1, CursorShape::Underline, 2},
      {"a blue blank on 25", 25, ' ', 0x1F, false, 1, CursorShape::Underline, 2},
      {"fill in another colour", 25, 178, 0x0E, false, 1, CursorShape::Underline, 2},
      {"text on 25 and on 1", 25, 'A', 0x0F, true, 1, CursorShape::Underline, 1},
      {"the cursor on 25", 0, 0, 0, false, 25, CursorShape::Underline, 2},
      {"a hidden cursor on 25", 0, 0, 0, false, 25, CursorShape::Hidden, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CellBuffer page;
    for (int row = 1; row <= kRows; ++row)
      for (int col = 1; col <= kColumns; ++col) page.set(col, row, ' ', 0x0F);
    if (c.row) page.set(40, c.row, c.ch, c.attr);
    if (c.row1_text) page.set(1, 1, 'T', 0x0F);
    const CursorState cursor{1, c.cursor_row, c.shape};
    EXPECT_EQ(first_shown_row(page, cursor, 24), c.first);
    EXPECT_EQ(first_shown_row(page, cursor, 25), 1) << "25 rows show the whole page";
  }
}

}  // namespace
}  // namespace ondrix::screen
