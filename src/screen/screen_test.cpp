#include "screen/screen.h"

#include <gtest/gtest.h>

#include "screen/memory_backend.h"
#include "testing/screen_pattern.h"

namespace ondrix::screen {
namespace {

// The text of a row of the page, as raw bytes.
std::string row_of(const CellBuffer& cells, int row, int first = 1, int last = kColumns) {
  std::string out;
  for (int col = first; col <= last; ++col) out += static_cast<char>(cells.ch(col, row));
  return out;
}

using testing::paint_distinct_cells;

TEST(CellBuffer, LaidOutLikeTextScreenMemory) {
  CellBuffer cells;
  cells.set(1, 1, 'A', 0x1F);
  cells.set(80, 1, 'B', 0x02);
  cells.set(2, 2, 'C', 0x03);
  cells.set(80, 25, 'D', 0x04);
  auto b = cells.bytes();
  EXPECT_EQ(b[0], 'A');
  EXPECT_EQ(b[1], 0x1F);
  EXPECT_EQ(b[158], 'B');
  EXPECT_EQ(b[160 + 2], 'C');
  EXPECT_EQ(b[3998], 'D');
  EXPECT_EQ(b[3999], 0x04);
}

TEST(Screen, CentringRule) {
  MemoryBackend backend;
  Screen s(backend);
  struct Case {
    std::string text;
    int column;
  };
  const Case cases[] = {
      {"Initializing...", 32},
      {"Press any key to continue...", 26},
      {"Ondrix v2.1", 34},
      {"", 40},
      {std::string(79, 'x'), 1},   // (80 - 79) / 2 is 0: never before column 1
      {std::string(80, 'x'), 1},
      {std::string(100, 'x'), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Screen::centred_column(kColumns, c.text.size()), c.column) << c.text;

  s.clear(0x00);
  s.write_centred(23, 0x0C, "Initializing...");
  EXPECT_EQ(row_of(s.cells(), 23, 31, 47), " Initializing... ");
  EXPECT_EQ(s.cells().attr(32, 23), 0x0C);
  EXPECT_EQ(s.cells().attr(31, 23), 0x00);
}

TEST(Screen, WritesAreClippedAtThePageEdges) {
  MemoryBackend backend;
  Screen s(backend);
  paint_distinct_cells(s);
  const CellBuffer before = s.cells();
  s.write_at(78, 1, 0x70, "ABCDE");  // cut at the right edge, no wrap to row 2
  s.write_at(-1, 2, 0x70, "XYZ");    // starts left of the page
  s.write_at(1, 0, 0x70, "row 0");
  s.write_at(1, 26, 0x70, "row 26");
  s.write_centred(27, 0x70, "row 27");
  s.fill(-10, 25, 200, 40, '#', 0x71);
  s.fill(5, 5, 4, 6, '!', 0x72);     // empty rectangle
  s.box(76, 24, 90, 30, 0x1F, BorderStyle::Double, true);
  s.box(-5, -5, 2, 2, 0x1F, BorderStyle::Single, true);

  CellBuffer expected = before;
  for (int col = 78; col <= 80; ++col) expected.set(col, 1, static_cast<std::uint8_t>("ABC"[col - 78]), 0x70);
  expected.set(1, 2, 'Z', 0x70);
  for (int col = 1; col <= 80; ++col) expected.set(col, 25, '#', 0x71);
  // Box 76..90 x 24..30: the corner and top edge that fall on the page.
  expected.set(76, 24, 201, 0x1F);
  for (int col = 77; col <= 80; ++col) expected.set(col, 24, 205, 0x1F);
  expected.set(76, 25, 186, 0x1F);
  for (int col = 77; col <= 80; ++col) expected.set(col, 25, ' ', 0x1F);
  // Box -5..2 x -5..2: its bottom right corner and edges near the top left.
  expected.set(1, 1, ' ', 0x1F);
  expected.set(2, 1, 179, 0x1F);
  expected.set(1, 2, 196, 0x1F);
  expected.set(2, 2, 217, 0x1F);
  expected.set_attr(3, 1, 8);  // its shadow
  expected.set_attr(4, 1, 8);
  expected.set_attr(3, 2, 8);
  expected.set_attr(4, 2, 8);
  expected.set_attr(3, 3, 8);
  expected.set_attr(4, 3, 8);
  expected.set_attr(1, 3, 8);
  expected.set_attr(2, 3, 8);
  for (int row = 1; row <= kRows; ++row)
    for (int col = 1; col <= kColumns; ++col) {
      ASSERT_EQ(s.cells().ch(col, row), expected.ch(col, row)) << col << "," << row;
      ASSERT_EQ(s.cells().attr(col, row), expected.attr(col, row)) << col << "," << row;
    }
}

TEST(Screen, BoxBordersAndShadow) {
  MemoryBackend backend;
  Screen s(backend);
  paint_distinct_cells(s);
  const CellBuffer before = s.cells();
  s.box(10, 2, 70, 4, 0x1F, BorderStyle::Double, true);
  const CellBuffer& c = s.cells();
  EXPECT_EQ(c.ch(10, 2), 201);
  EXPECT_EQ(c.ch(11, 2), 205);
  EXPECT_EQ(c.ch(70, 2), 187);
  EXPECT_EQ(c.ch(10, 3), 186);
  EXPECT_EQ(c.ch(10, 4), 200);
  EXPECT_EQ(c.ch(70, 4), 188);
  EXPECT_EQ(row_of(c, 3, 11, 69), std::string(59, ' '));
  EXPECT_EQ(c.attr(40, 3), 0x1F);
  // Shadow: 2 columns right from the second row, 1 row below from the third
  // column; characters kept, attribute 8.
  for (int row = 1; row <= kRows; ++row)
    for (int col = 1; col <= kColumns; ++col) {
      const bool in_box = col >= 10 && col <= 70 && row >= 2 && row <= 4;
      const bool shaded = (col >= 71 && col <= 72 && row >= 3 && row <= 5) ||
                          (row == 5 && col >= 12 && col <= 70);
      if (in_box) continue;
      ASSERT_EQ(c.ch(col, row), before.ch(col, row)) << col << "," << row;
      ASSERT_EQ(c.attr(col, row), shaded ? 8 : before.attr(col, row)) << col << "," << row;
    }

  s.box(2, 10, 5, 12, 0x07, BorderStyle::Single, false);
  EXPECT_EQ(c.ch(2, 10), 218);
  EXPECT_EQ(c.ch(3, 10), 196);
  EXPECT_EQ(c.ch(5, 10), 191);
  EXPECT_EQ(c.ch(2, 11), 179);
  EXPECT_EQ(c.ch(2, 12), 192);
  EXPECT_EQ(c.ch(5, 12), 217);
  EXPECT_EQ(c.attr(6, 11), before.attr(6, 11));  // no shadow asked for
}

TEST(Screen, SaveAndRestoreGiveBackEveryCell) {
  MemoryBackend backend;
  Screen s(backend);
  paint_distinct_cells(s);
  const CellBuffer before = s.cells();
  SavedRegion region = s.save(70, 20, 90, 30);  // clipped to the page
  EXPECT_EQ(region.bytes.size(), 11u * 6u * 2u);
  s.fill(1, 1, 80, 25, 'x', 0x4F);
  s.restore(region);
  for (int row = 1; row <= kRows; ++row)
    for (int col = 1; col <= kColumns; ++col) {
      const bool inside = col >= 70 && row >= 20;
      ASSERT_EQ(s.cells().ch(col, row), inside ? before.ch(col, row) : 'x') << col << "," << row;
    }
  SavedRegion empty = s.save(10, 10, 9, 12);
  EXPECT_TRUE(empty.bytes.empty());
  s.restore(empty);  // gives back nothing, touches nothing
  s.restore(SavedRegion{1, 1, 80, 25, {}});  // a region without its bytes writes nothing
  EXPECT_EQ(s.cells().ch(1, 1), 'x');
}

// The frame clock on a clock the test moves: each step writes a letter at
// 1,1, makes its call at the given time, and says what the terminal shows.
TEST(Screen, FrameClockNothingRestartsIt) {
  struct Step {
    int at_ms;
    char call;  // r refresh, h hold for next frame, s show held, f flush
    char written;
    int frames;
    char shown;
  };
  const Step steps[] = {
      {0, 'r', 'A', 1, 'A'},    // the first frame at once
      {10, 'r', 'B', 1, 'A'},   // within the interval: waits
      {20, 'f', 'C', 2, 'C'},   // shown now: a key is about to be read
      {30, 'r', 'D', 2, 'C'},
      {53, 'r', 'E', 3, 'E'},   // counted from the last frame, however many draws came between
      {60, 'h', 'F', 3, 'E'},   // a window closes unseen: kept for the next frame
      {61, 'r', 'G', 3, 'E'},
      {70, 'h', 'H', 3, 'E'},   // a later one takes its place
      {86, 'r', 'I', 4, 'H'},   // the frame shows the kept page
      {100, 'r', 'J', 4, 'H'},
      {119, 'r', 'K', 5, 'K'},  // and the next one the page as it is
      {120, 'h', 'L', 5, 'K'},
      {121, 's', 'M', 6, 'L'},  // the end of a run shows the kept page at once
      {122, 's', 'N', 6, 'L'},  // once
      {123, 'h', 'O', 6, 'L'},
      {124, 'f', 'P', 7, 'P'},  // a flush shows the page as it is; nothing stays kept
      {160, 'r', 'Q', 8, 'Q'},
  };
  MemoryBackend backend;
  std::chrono::steady_clock::time_point now{};
  Screen s(backend, [&] { return now; });
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string("at ") + std::to_string(step.at_ms) + " ms, call " + step.call);
    now = std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(step.at_ms);
    s.write_at(1, 1, 0x07, std::string(1, step.written));
    switch (step.call) {
      case 'r': s.refresh(); break;
      case 'h': s.hold_for_next_frame(); break;
      case 's': s.show_held(); break;
      case 'f': s.flush(); break;
    }
    EXPECT_EQ(backend.presents(), step.frames);
    EXPECT_EQ(s.frames(), static_cast<std::uint64_t>(step.frames));
    EXPECT_EQ(backend.shown().ch(1, 1), step.shown);
  }
}

TEST(Screen, AtMostThirtyFramesASecondHoweverOftenItIsAsked) {
  MemoryBackend backend;
  std::chrono::steady_clock::time_point now{};
  Screen s(backend, [&] { return now; });
  for (int i = 0; i < 10000; ++i) {
    now += std::chrono::microseconds(100);
    if (i % 7 == 0) s.hold_for_next_frame();
    s.refresh();
  }
  EXPECT_GE(backend.presents(), 29);
  EXPECT_LE(backend.presents(), 31);
  // Waiting for a key shows the page first.
  s.write_at(1, 1, 0x07, "C");
  backend.push(Key::Enter);
  EXPECT_EQ(s.read_event().key, Key::Enter);
  EXPECT_EQ(backend.shown().ch(1, 1), 'C');
}

TEST(Screen, ClearCursorAndBeep) {
  MemoryBackend backend;
  Screen s(backend);
  paint_distinct_cells(s);
  s.set_cursor(99, -3);
  EXPECT_EQ(s.cursor().col, 80);
  EXPECT_EQ(s.cursor().row, 1);
  s.set_cursor(40, 12);
  s.clear(0x0F);
  EXPECT_EQ(s.cursor().col, 1);
  EXPECT_EQ(s.cursor().row, 1);
  for (int row = 1; row <= kRows; ++row) EXPECT_EQ(row_of(s.cells(), row), std::string(80, ' '));
  EXPECT_EQ(s.cells().attr(80, 25), 0x0F);
  s.beep();
  EXPECT_EQ(backend.tones(), (std::vector<std::pair<int, int>>{{800, 150}, {600, 100}}));
}

}  // namespace
}  // namespace ondrix::screen
