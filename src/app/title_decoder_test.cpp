/*
 * Tests decode_screen_image in three ways: a table of short code sequences with exact results,
 * hostile input that runs off the page or breaks off early, and the real title picture. Each test
 * decodes onto a page filled with a marker cell, so a cell still holding the marker shows where
 * nothing was drawn.
 */
#include "app/title_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/title_image.h"
#include "testing/random.h"

namespace ondrix::app {
namespace {

using screen::CellBuffer;

// A page pre-filled with a marker so untouched cells are visible.
CellBuffer marked_page() {
  CellBuffer page;
  for (int row = 1; row <= screen::kRows; ++row)
    for (int col = 1; col <= screen::kColumns; ++col) page.set(col, row, '.', 0x07);
  return page;
}

struct Cell {
  int col, row;
  std::uint8_t ch, attr;
};

struct CodeCase {
  const char* name;
  std::vector<std::uint8_t> coded;
  std::vector<Cell> expected;  // cells written
  int written;                 // how many cells differ from the marker
};

class DecoderCodes : public ::testing::TestWithParam<CodeCase> {};

// The listed cells are checked first, then the whole page is compared with a fresh marked one, so
// a stray write fails the count even where no cell was listed. A cell written as '.' with
// attribute 0x07 equals the marker and would not be counted.
TEST_P(DecoderCodes, WritesExactlyTheCodedCells) {
  const CodeCase& c = GetParam();
  CellBuffer page = marked_page();
  DecodeResult r = decode_screen_image(c.coded, page.bytes());
  EXPECT_EQ(r.consumed, c.coded.size());
  EXPECT_FALSE(r.truncated);
  EXPECT_FALSE(r.clipped);
  for (const Cell& e : c.expected) {
    EXPECT_EQ(page.ch(e.col, e.row), e.ch) << "col " << e.col << " row " << e.row;
    EXPECT_EQ(page.attr(e.col, e.row), e.attr) << "col " << e.col << " row " << e.row;
  }
  int changed = 0;
  const CellBuffer untouched = marked_page();
  for (int row = 1; row <= screen::kRows; ++row)
    for (int col = 1; col <= screen::kColumns; ++col)
      if (page.ch(col, row) != untouched.ch(col, row) || page.attr(col, row) != untouched.attr(col, row))
        ++changed;
  EXPECT_EQ(changed, c.written);
}

// Attributes build up from 0x00: in {20, 14, 65}, code 20 sets the background to 0x40 and 14 adds
// the foreground 0x0E, which gives 0x4E. A run of 256 fills three rows of 80 and 16 cells of the
// fourth, so column 17 of row 4 must still hold the marker.
INSTANTIATE_TEST_SUITE_P(
    Codes, DecoderCodes,
    ::testing::Values(
        CodeCase{"WhiteLetter", {15, 65}, {{1, 1, 'A', 0x0F}}, 1},
        CodeCase{"RunOfCharacter", {15, 26, 2, 196}, {{1, 1, 196, 0x0F}, {2, 1, 196, 0x0F}, {3, 1, 196, 0x0F}}, 3},
        CodeCase{"OneBlank", {25, 0}, {{1, 1, ' ', 0x00}}, 1},
        CodeCase{"RunOfBlanksCountsPlusOne", {14, 25, 3}, {{4, 1, ' ', 0x0E}, {5, 1, '.', 0x07}}, 4},
        CodeCase{"BackgroundKeepsForeground", {20, 65}, {{1, 1, 'A', 0x40}}, 1},
        CodeCase{"ForegroundKeepsBackground", {20, 14, 65}, {{1, 1, 'A', 0x4E}}, 1},
        CodeCase{"ForegroundClearsBlink", {27, 9, 65}, {{1, 1, 'A', 0x09}}, 1},
        CodeCase{"BlinkAfterForeground", {9, 27, 65}, {{1, 1, 'A', 0x89}}, 1},
        CodeCase{"BackgroundKeepsBlink", {27, 23, 65}, {{1, 1, 'A', 0xF0}}, 1},
        CodeCase{"ControlCharacterThroughRun", {7, 26, 0, 3}, {{1, 1, 3, 0x07}}, 1},
        CodeCase{"NextLineGoesBelowLineStart", {7, 'a', 'b', 'c', 24, 'd'}, {{1, 2, 'd', 0x07}, {4, 1, '.', 0x07}}, 4},
        CodeCase{"TwoNextLinesSkipARow", {7, 'a', 24, 24, 'b'}, {{1, 1, 'a', 0x07}, {1, 2, '.', 0x07}, {1, 3, 'b', 0x07}}, 2},
        // A row filled to its end goes on at the next row; the next line is
        // still counted from the row on which the line began.
        CodeCase{"WrapKeepsLineStart", {7, 26, 80, 'x', 24, 'y'},
                 {{80, 1, 'x', 0x07}, {1, 2, 'y', 0x07}, {2, 2, '.', 0x07}, {1, 3, '.', 0x07}}, 81},
        CodeCase{"RunOf256", {7, 26, 255, 'z'}, {{80, 3, 'z', 0x07}, {16, 4, 'z', 0x07}, {17, 4, '.', 0x07}}, 256}),
    [](const auto& p) { return std::string(p.param.name); });

// The run of 256 'q' starts at row 25, where 80 cells fit and the other 176 are dropped. The
// blanks after it find the position already at the end. Decoding goes on after clipping, so
// consumed still reaches the full size.
TEST(DecoderHostile, RunsPastTheLastCellAreDropped) {
  CellBuffer page = marked_page();
  std::vector<std::uint8_t> coded{7};
  for (int i = 0; i < 24; ++i) coded.push_back(24);  // to row 25
  coded.insert(coded.end(), {26, 255, 'q', 25, 255, 'r'});
  DecodeResult r = decode_screen_image(coded, page.bytes());
  EXPECT_TRUE(r.clipped);
  EXPECT_EQ(r.consumed, coded.size());
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(page.ch(col, 25), 'q');
  EXPECT_EQ(page.ch(80, 24), '.');
}

TEST(DecoderHostile, EndlessNextLinesAndAStartBeyondThePageWriteNothing) {
  CellBuffer page = marked_page();
  std::vector<std::uint8_t> coded(100000, 24);
  // Next-line codes alone never set clipped; it takes a cell write at the end of the page, so this
  // letter is what proves that the position stopped there.
  coded.push_back('x');
  EXPECT_TRUE(decode_screen_image(coded, page.bytes()).clipped);
  EXPECT_EQ(page, marked_page());
  EXPECT_TRUE(decode_screen_image(std::vector<std::uint8_t>{'x'}, page.bytes(), 1'000'000).clipped);
  EXPECT_EQ(page, marked_page());
}

// The three cases lack, in order, the count of a blank run, both bytes of a character run, and
// just its character. In each the letter before the broken code stays drawn, and the leftover
// bytes are counted as consumed.
TEST(DecoderHostile, TruncatedLastCodeStopsCleanly) {
  const std::vector<std::vector<std::uint8_t>> cases{{7, 'a', 25}, {7, 'a', 26}, {7, 'a', 26, 5}};
  for (const auto& coded : cases) {
    CellBuffer page = marked_page();
    DecodeResult r = decode_screen_image(coded, page.bytes());
    EXPECT_TRUE(r.truncated) << coded.size();
    EXPECT_EQ(r.consumed, coded.size());
    EXPECT_EQ(page.ch(1, 1), 'a');
    EXPECT_EQ(page.ch(2, 1), '.') << "the incomplete run drew cells";
  }
}

TEST(DecoderHostile, EveryByteSequenceStaysOnThePage) {
  // A cheap fuzz: pseudo-random bytes, started near the end of the page.
  ondrix::testing::Rng rng(12345);
  // Lengths grow from 1 to 1394 bytes, so early rounds may end near the start position while later
  // ones have far more codes than the page has cells left.
  for (int round = 0; round < 200; ++round) {
    const std::vector<std::uint8_t> coded = rng.bytes(static_cast<std::size_t>(round * 7 + 1));
    CellBuffer page = marked_page();
    // The start cycles through 3990, 3988, 3986, 3984 and 3982. They are all even, so the decoder
    // uses them unrounded and the comparison below can end exactly at first.
    const std::size_t first = 3990 - static_cast<std::size_t>(round % 5) * 2;
    DecodeResult r = decode_screen_image(coded, page.bytes(), first);
    EXPECT_EQ(r.consumed, coded.size());
    const CellBuffer untouched = marked_page();
    // What lies from first onward depends on the random codes, so the comparison covers just the
    // bytes before it, which must still match the marker page.
    ASSERT_TRUE(std::equal(page.bytes().begin(), page.bytes().begin() + static_cast<std::ptrdiff_t>(first),
                           untouched.bytes().begin()))
        << "wrote before the first cell";
  }
}

TEST(TitleImage, DrawsRowsOneToTwentyOneOnlyAndEndsCleanly) {
  CellBuffer page = marked_page();
  DecodeResult r = decode_screen_image(title_image(), page.bytes());
  EXPECT_EQ(r.consumed, title_image().size());
  EXPECT_FALSE(r.truncated);
  EXPECT_FALSE(r.clipped);
  for (int row = 22; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      // ASSERT ends the test at the first wrong cell; otherwise one misplaced row could report a
      // failure for each of the 320 cells.
      ASSERT_EQ(page.ch(col, row), '.') << "col " << col << " row " << row;
      ASSERT_EQ(page.attr(col, row), 0x07) << "col " << col << " row " << row;
    }
  for (int col = 1; col <= 80; ++col) ASSERT_EQ(page.ch(col, 17), '.') << "row 17 col " << col;
  // The frame's corners and the coloured blocks that make the letters.
  EXPECT_EQ(page.ch(3, 1), 201);
  EXPECT_EQ(page.ch(57, 16), 188);
  EXPECT_EQ(page.attr(3, 1), 0x0F);
  // Counts the cells of character 219 with exactly this attribute in columns 3 to 57; each true
  // comparison adds 1.
  auto count = [&](int from, int to, std::uint8_t attr) {
    int n = 0;
    for (int row = from; row <= to; ++row)
      for (int col = 3; col <= 57; ++col) n += page.ch(col, row) == 219 && page.attr(col, row) == attr;
    return n;
  };
  // Each band is 5 rows of 55 columns, so more than 30 of its 275 cells must be blocks in the
  // given colour.
  EXPECT_GT(count(3, 7, 0x09), 30);
  EXPECT_GT(count(10, 14, 0x0C), 30);
  EXPECT_EQ(page.attr(63, 2), 0x0B);
  EXPECT_EQ(page.attr(24, 18), 0x09);
}

}  // namespace
}  // namespace ondrix::app
