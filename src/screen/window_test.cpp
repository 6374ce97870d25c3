#include "screen/window.h"

#include <gtest/gtest.h>

#include "screen/memory_backend.h"
#include "testing/screen_pattern.h"

namespace ondrix::screen {
namespace {

using testing::paint_distinct_cells;

WindowSpec spec_at(int x1, int y1, int x2, int y2, std::string title = "") {
  WindowSpec spec;
  spec.x1 = x1;
  spec.y1 = y1;
  spec.x2 = x2;
  spec.y2 = y2;
  spec.title = std::move(title);
  spec.colours = {0x1F, 0x17, 0x1E, 0x1C};
  return spec;
}

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() : screen_(backend_) { paint_distinct_cells(screen_); }
  MemoryBackend backend_;
  Screen screen_;
};

TEST_F(WindowTest, StackedWindowsRestoreInOrderShadowIncluded) {
  const CellBuffer original = screen_.cells();
  Window a(screen_, spec_at(10, 5, 40, 15, "First"));
  Window b(screen_, spec_at(30, 10, 60, 20, "Second"));
  a.draw();
  const CellBuffer with_a = screen_.cells();
  // The shadow falls on cells the window saved: 2 columns right, 1 row below,
  // attribute 8, characters kept.
  EXPECT_EQ(with_a.attr(41, 6), 8);
  EXPECT_EQ(with_a.ch(41, 6), original.ch(41, 6));
  EXPECT_EQ(with_a.attr(42, 16), 8);
  EXPECT_EQ(with_a.ch(12, 16), original.ch(12, 16));
  EXPECT_EQ(with_a.attr(12, 16), 8);
  EXPECT_EQ(with_a.attr(11, 16), original.attr(11, 16));
  EXPECT_EQ(with_a.attr(41, 5), original.attr(41, 5));
  EXPECT_EQ(with_a.attr(43, 6), original.attr(43, 6));

  b.draw();
  EXPECT_NE(screen_.cells(), with_a);
  b.remove();
  EXPECT_EQ(screen_.cells(), with_a);
  a.remove();
  EXPECT_EQ(screen_.cells(), original);

  a.remove();  // a second remove gives back nothing stale
  EXPECT_EQ(screen_.cells(), original);
}

TEST_F(WindowTest, DestructorRemovesAndRedrawSavesAfresh) {
  const CellBuffer original = screen_.cells();
  {
    Window w(screen_, spec_at(1, 1, 80, 25));  // the whole page: shadow falls off it
    w.draw();
    w.draw();  // drawing twice must not save the window itself as "beneath"
    EXPECT_TRUE(w.drawn());
  }
  EXPECT_EQ(screen_.cells(), original);

  Window w(screen_, spec_at(5, 5, 20, 10));
  w.draw();
  w.remove();
  screen_.write_at(5, 5, 0x4F, "changed");
  const CellBuffer changed = screen_.cells();
  w.draw();
  w.remove();
  EXPECT_EQ(screen_.cells(), changed);
}

TEST_F(WindowTest, FrameTitleAndCloseMark) {
  Window w(screen_, spec_at(10, 5, 40, 15, "Title"));
  w.draw();
  const CellBuffer& c = screen_.cells();
  EXPECT_EQ(c.ch(10, 5), 201);
  EXPECT_EQ(c.ch(40, 15), 188);
  EXPECT_EQ(c.attr(10, 5), 0x1F);
  // "[■]" at the third to fifth frame cells, the mark in its own colour.
  EXPECT_EQ(c.ch(12, 5), '[');
  EXPECT_EQ(c.ch(13, 5), 254);
  EXPECT_EQ(c.ch(14, 5), ']');
  EXPECT_EQ(c.attr(13, 5), 0x1C);
  EXPECT_TRUE(w.close_mark_at(13, 5));
  EXPECT_FALSE(w.close_mark_at(15, 5));
  // Title centred on the frame's top edge: 31 cells, 5 characters -> offset 13.
  std::string title;
  for (int col = 23; col <= 27; ++col) title += static_cast<char>(c.ch(col, 5));
  EXPECT_EQ(title, "Title");
  EXPECT_EQ(c.attr(23, 5), 0x1E);
  EXPECT_EQ(c.ch(22, 5), 205);
  EXPECT_EQ(c.ch(28, 5), 205);
  EXPECT_EQ(c.ch(20, 10), ' ');
  EXPECT_EQ(c.attr(20, 10), 0x17);

  Window narrow(screen_, spec_at(1, 18, 20, 22, std::string(30, 'T')));
  EXPECT_EQ(narrow.title_room(), 8u);
  narrow.draw();
  int ts = 0;
  for (int col = 1; col <= 20; ++col) ts += c.ch(col, 18) == 'T';
  EXPECT_EQ(ts, 8);
}

TEST_F(WindowTest, InteriorWritesAreRelativeAndClipped) {
  Window w(screen_, spec_at(10, 5, 20, 8));  // interior 9 x 2 at 11..19, 6..7
  w.draw();
  EXPECT_EQ(w.width(), 9);
  EXPECT_EQ(w.height(), 2);
  const CellBuffer drawn = screen_.cells();
  w.write(1, 1, 0x70, "abc");
  w.write(7, 2, 0x70, "WXYZ");    // cut at the border
  w.write(-1, 2, 0x70, "123");    // starts left of the interior
  w.write(1, 0, 0x70, "never");   // on the frame row: not written
  w.write(1, 3, 0x70, "never");
  w.write_centred(1, 0x70, "mid");  // (9 - 3) / 2 = column 3
  const CellBuffer& c = screen_.cells();
  std::string row6, row7;
  for (int col = 10; col <= 20; ++col) {
    row6 += static_cast<char>(c.ch(col, 6));
    row7 += static_cast<char>(c.ch(col, 7));
  }
  EXPECT_EQ(row6, "\xBA" "abmid    \xBA");
  EXPECT_EQ(row7, "\xBA" "3     WXY\xBA");
  for (int col = 1; col <= kColumns; ++col) {
    EXPECT_EQ(c.ch(col, 5), drawn.ch(col, 5)) << col;
    EXPECT_EQ(c.ch(col, 8), drawn.ch(col, 8)) << col;
  }
  int col = 0, row = 0;
  EXPECT_TRUE(w.to_interior(11, 6, col, row));
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 1);
  EXPECT_FALSE(w.to_interior(10, 6, col, row));
  EXPECT_FALSE(w.to_interior(19, 8, col, row));
  w.set_cursor(2, 2);
  EXPECT_EQ(screen_.cursor().col, 12);
  EXPECT_EQ(screen_.cursor().row, 7);
}

}  // namespace
}  // namespace ondrix::screen
