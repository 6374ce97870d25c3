/*
 * Drives TransferWindow through its public calls on an in-memory screen, then reads back the cells
 * it drew and what the backend was shown. The fixture's helpers turn positions inside the window
 * into screen positions, and its hand-moved clock is the time the screen sees. Drawing reaches the
 * screen's cells at once, so cell checks need no frame; checks of the shown picture first need the
 * clock moved or a held frame released.
 */
#include "app/transfer_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/memory_backend.h"
#include "testing/recording_backend.h"

namespace ondrix::exchange {
namespace {

// Interior cell (col, row) of the window sits at screen (20 + col, 7 + row).
class TransferWindowTest : public ::testing::Test {
 protected:
  TransferWindowTest() {
    // A busy screen beneath, so restoring it can be checked cell by cell.
    for (int row = 1; row <= screen::kRows; ++row)
      for (int col = 1; col <= screen::kColumns; ++col)
        screen.cells().set(col, row, static_cast<std::uint8_t>('a' + (col + row) % 26),
                           static_cast<std::uint8_t>(0x17 + row));
    // Taken before a window is opened, as the window draws into these same cells and must give
    // them back when it ends.
    before = screen.cells();
  }

  // Returns cells first to last of an interior row, both included. The defaults cover the full 39
  // columns between the frame's sides at screen columns 20 and 60.
  std::string interior(int row, int first = 1, int last = 39) const {
    std::string out;
    for (int col = first; col <= last; ++col) out += static_cast<char>(screen.cells().ch(20 + col, 7 + row));
    return out;
  }
  std::uint8_t attr_at(int col, int row) const { return screen.cells().attr(20 + col, 7 + row); }
  std::string trimmed(int row) const {
    std::string s = interior(row);
    // On a blank row the search returns npos, and npos + 1 wraps to 0, so the whole string is
    // erased and the result is empty.
    s.erase(s.find_last_not_of(' ') + 1);
    s.erase(0, s.find_first_not_of(' '));
    return s;
  }
  // Yellow shade cells from interior column 3 on; the track itself is white.
  int yellow_cells() const {
    // Counts the unbroken run from the left and stops at the first cell that differs, so a gap in
    // the bar shows up as a shorter length. The most it can return is 37, for columns 3 to 39.
    int n = 0;
    for (int col = 3; col <= 39; ++col) {
      if (screen.cells().ch(20 + col, 17) == 178 && attr_at(col, 10) == 14) ++n;
      else break;
    }
    return n;
  }

  void advance(int ms) { now += std::chrono::milliseconds(ms); }

  // Declaration order matters: the screen uses the backend and reads now, and the window holds a
  // reference to the screen. Members are destroyed in reverse, so the window goes before what it
  // draws on.
  screen::MemoryBackend backend;
  std::chrono::steady_clock::time_point now{};
  // The screen takes its time from now, so no time passes unless a test moves it.
  screen::Screen screen{backend, [this] { return now; }};
  screen::CellBuffer before;
  TransferWindow window{screen};
};

TEST_F(TransferWindowTest, OpensWithFrameTitleMarkRowsAndShadow) {
  window.begin(TransferKind::Export, "GENERAL");
  const screen::CellBuffer& c = screen.cells();
  EXPECT_EQ(c.ch(20, 7), 201);
  EXPECT_EQ(c.ch(60, 23), 188);
  EXPECT_EQ(c.ch(26, 7), 205);
  EXPECT_EQ(c.ch(40, 23), 205);
  EXPECT_EQ(c.attr(20, 7), 15);
  EXPECT_EQ(std::string(1, static_cast<char>(c.ch(22, 7))) + static_cast<char>(c.ch(24, 7)), "[]");
  EXPECT_EQ(c.ch(23, 7), 254);
  EXPECT_EQ(c.attr(23, 7), 14);
  EXPECT_EQ(c.attr(22, 7), 15);

  const std::string title = " Area : GENERAL ";
  // The title has 16 characters and the frame is 41 columns wide, so (41 - 16) / 2 = 12 and the
  // title starts at screen column 32.
  const int start = 20 + (41 - static_cast<int>(title.size())) / 2;
  for (std::size_t i = 0; i < title.size(); ++i) {
    EXPECT_EQ(c.ch(start + static_cast<int>(i), 7), static_cast<std::uint8_t>(title[i]));
    EXPECT_EQ(c.attr(start + static_cast<int>(i), 7), 12);
  }

  EXPECT_EQ(interior(1, 1, 13), " From      : ");
  EXPECT_EQ(interior(2, 1, 13), " To        : ");
  EXPECT_EQ(interior(3, 1, 13), " Subj      : ");
  EXPECT_EQ(attr_at(2, 1), 9);
  EXPECT_EQ(interior(5, 1, 24), " Status    : Scanning...");
  EXPECT_EQ(attr_at(2, 5), 13);
  EXPECT_EQ(interior(7, 1, 24), " FIDO Msg #:            ");
  EXPECT_EQ(attr_at(2, 7), 13);
  // The empty track is 34 cells, interior columns 3 to 36, on interior row 10, which is screen row
  // 17.
  for (int col = 3; col <= 36; ++col) {
    EXPECT_EQ(screen.cells().ch(20 + col, 17), 178) << col;
    EXPECT_EQ(attr_at(col, 10), 15) << col;
  }
  EXPECT_EQ(yellow_cells(), 0);
  // The credit has 31 characters for 39 columns; the expected split of the 8 spare blanks is 3
  // before it and 5 after.
  EXPECT_EQ(interior(12), "   Ondrix v2.1 - Quillbox echomail     ");
  EXPECT_EQ(attr_at(4, 12), 12);
  // Row 9 belongs to the counter, which stays blank until the first item arrives.
  for (int row : {4, 6, 8, 9, 11, 13, 14, 15}) EXPECT_EQ(trimmed(row), "") << row;

  // Shadow: two columns right of the frame and one row below, recoloured only.
  for (int row = 8; row <= 24; ++row)
    for (int col = 61; col <= 62; ++col) {
      EXPECT_EQ(c.attr(col, row), 8) << col << "," << row;
      EXPECT_EQ(c.ch(col, row), before.ch(col, row));
    }
  for (int col = 22; col <= 60; ++col) EXPECT_EQ(c.attr(col, 24), 8) << col;
  EXPECT_EQ(c.attr(21, 24), before.attr(21, 24));

  // No end comes between the two calls: begin drops the open window itself before it draws the
  // next one. The label depends on the kind of transfer.
  window.begin(TransferKind::Import, "GENERAL");
  EXPECT_EQ(interior(7, 1, 24), " Msg #     :            ");
}

TEST_F(TransferWindowTest, ImportCountersAndBarForFilesTwoToFive) {
  window.begin(TransferKind::Import, "GENERAL");
  // The bar is done * 34 / 4 in whole numbers: 1 gives 8 (from 8.5), 2 gives 17, 3 gives 25 (from
  // 25.5) and 4 gives 34.
  const std::vector<std::pair<std::string, int>> expected = {
      {"2 of 5", 8}, {"3 of 5", 17}, {"4 of 5", 25}, {"5 of 5", 34}};
  for (std::uint32_t k = 2; k <= 5; ++k) {
    ImportItem item;
    item.from = "Sender " + std::to_string(k);
    item.to = "All";
    item.subject = "Subject";
    item.host_number = 40 + k;
    item.file_number = k;
    item.last_file = 5;
    item.done = k - 1;
    item.total = 4;
    window.importing(item);
    SCOPED_TRACE(k);
    EXPECT_EQ(trimmed(9), expected[k - 2].first);
    // The string index counts from 0 and interior columns from 1, hence the + 1 to reach the
    // counter's first digit.
    EXPECT_EQ(attr_at(static_cast<int>(interior(9).find_first_not_of(' ')) + 1, 9), 14);
    EXPECT_EQ(yellow_cells(), expected[k - 2].second);
    EXPECT_EQ(interior(5, 1, 27), " Status    : Importing...  ");
    EXPECT_EQ(attr_at(2, 5), 2);
    EXPECT_EQ(trimmed(7), "Msg #     : " + std::to_string(40 + k));
    EXPECT_EQ(attr_at(14, 7), 2);
    EXPECT_EQ(trimmed(1), "From      : Sender " + std::to_string(k));
  }
}

TEST_F(TransferWindowTest, ImportRowsAreCutAtTheEdgeAndLeaveNothingOfLongerNames) {
  window.begin(TransferKind::Import, "GENERAL");
  ImportItem item;
  item.from = std::string(36, 'F');
  item.to = "Someone";
  item.subject = std::string(72, 'S');
  item.file_number = item.last_file = 2;
  item.done = item.total = 1;
  window.importing(item);
  // The label takes 13 of the 39 columns, which leaves 26 for the name; the other 10 letters are
  // cut off.
  EXPECT_EQ(interior(1), " From      : " + std::string(26, 'F'));
  // Screen column 60 on row 8 is the right side of the frame next to the "From" row, the first
  // cell an uncut name would overwrite.
  EXPECT_EQ(screen.cells().ch(60, 8), 186) << "frame overwritten";
  EXPECT_EQ(interior(3), " Subj      : " + std::string(26, 'S'));

  // The second item reuses the open window, so the shorter name must blank out what remains of the
  // 26 letters before it.
  item.from = "Al";
  item.subject = "\x01\xE3";
  window.importing(item);
  EXPECT_EQ(trimmed(1), "From      : Al");
  // Control and high bytes are kept as cells for the code page table to draw.
  EXPECT_EQ(interior(3, 14, 15), "\x01\xE3");
  EXPECT_EQ(trimmed(3), "Subj      : \x01\xE3");
}

TEST_F(TransferWindowTest, ExportBarAndCounterForTenHeaders) {
  window.begin(TransferKind::Export, "GENERAL");
  ExportItem item;
  item.high_number = 10;
  item.progress_total = 10;
  item.from = "Sysop                    ";
  for (std::uint32_t n = 1; n <= 10; ++n) {
    item.headers_read = n;
    item.shown_number = n;
    window.scanning(item);
    if (n == 5) {
      // Half of the headers gives 5 * 34 / 10 = 17 cells.
      EXPECT_EQ(yellow_cells(), 17);
    }
    if (n == 9) {
      EXPECT_EQ(trimmed(9), "9 of 10");
    }
  }
  EXPECT_EQ(yellow_cells(), 34);
  EXPECT_EQ(trimmed(9), "10 of 10");
  EXPECT_EQ(interior(1, 1, 38), " From      : Sysop                    ");
}

// The fields low and high shape the counter text, total is what the bar divides by, and headers is
// the number of scanning calls. Keeping total apart from headers lets a case read more headers
// than were announced.
struct ExportCase {
  const char* name;
  std::int64_t low, high;
  std::uint32_t total, headers;
  std::vector<std::string> counters;
  int cells_after_first, cells_at_end;
};

TEST_F(TransferWindowTest, ExportCountersAndBarCases) {
  // The last column follows from headers * 34 / total, capped at the 37 cells from column 3 to the
  // right edge: 3 * 34 / 1 = 102 and 4 * 34 / 2 = 68 both stop at 37, while 3 * 34 / 3 = 34 just
  // fills the track.
  const std::vector<ExportCase> cases = {
      // A count of 0 is taken as 1: the first header fills the track.
      {"count zero", 1, 3, 1, 3, {"1 of 3", "2 of 3", "3 of 3"}, 34, 37},
      {"low 7 high 9", 7, 9, 3, 3, {"7 of 9", "8 of 9", "9 of 9"}, 11, 34},
      // More headers than the count: the cells run on to the right edge and stop.
      {"overflow", 1, 2, 2, 4, {"1 of 2", "2 of 2", "3 of 2", "4 of 2"}, 17, 37},
  };
  for (const ExportCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    window.begin(TransferKind::Export, "GENERAL");
    ExportItem item;
    item.high_number = tc.high;
    item.progress_total = tc.total;
    for (std::uint32_t n = 1; n <= tc.headers; ++n) {
      item.headers_read = n;
      // The counter starts at low, not at 1: with low 7 the first header shows 7 and the third
      // shows 9.
      item.shown_number = tc.low + n - 1;
      window.scanning(item);
      EXPECT_EQ(trimmed(9), tc.counters[n - 1]);
      if (n == 1) {
        EXPECT_EQ(yellow_cells(), tc.cells_after_first);
      }
    }
    EXPECT_EQ(yellow_cells(), tc.cells_at_end);
    EXPECT_EQ(screen.cells().ch(60, 17), 186) << "the bar never reaches the frame";
    window.end({});
  }
}

TEST_F(TransferWindowTest, ExportingShowsTheFileNumberUntilTheNextExport) {
  window.begin(TransferKind::Export, "GENERAL");
  ExportItem item;
  item.high_number = 3;
  item.progress_total = 3;
  item.headers_read = 1;
  window.scanning(item);
  window.exporting(1234);
  EXPECT_EQ(interior(5, 1, 26), " Status    : Exporting    ");
  EXPECT_EQ(attr_at(2, 5), 2);
  EXPECT_EQ(trimmed(7), "FIDO Msg #: 1234");
  EXPECT_EQ(attr_at(14, 7), 2);

  item.headers_read = 2;
  // Scanning rewrites the status row but leaves the number row alone, so 1234 stays up until
  // another export replaces it.
  window.scanning(item);
  EXPECT_EQ(trimmed(5), "Status    : Scanning...");
  EXPECT_EQ(trimmed(7), "FIDO Msg #: 1234");
  // A one-digit number after a four-digit one checks the padding; without it the row would read
  // 7234.
  window.exporting(7);
  EXPECT_EQ(trimmed(7), "FIDO Msg #: 7");
}

TEST_F(TransferWindowTest, LongAreaNameShowsTwentyOneCharacters) {
  window.begin(TransferKind::Import, "ABCDEFGHIJKLMNOPQRSTUVWXY");
  std::string top;
  // The title is picked out by its colour, since the border and the close mark on the same row use
  // others. Of its 34 characters 29 are expected: 8 of label and 21 of the name.
  for (int col = 21; col <= 59; ++col)
    if (screen.cells().attr(col, 7) == 12) top += static_cast<char>(screen.cells().ch(col, 7));
  EXPECT_EQ(top, " Area : ABCDEFGHIJKLMNOPQRSTU");
}

TEST_F(TransferWindowTest, ProblemShowsOnTheStatusRowAndIsWipedByTheNextItem) {
  window.begin(TransferKind::Import, "GENERAL");
  window.problem("Forum GENERAL: cannot read /fido/7.msg");
  // The message opens with this window's own forum name, which is dropped; what is left is cut at
  // the 39 interior columns.
  EXPECT_EQ(interior(5), std::string(" Status    : Failed: cannot read /fido/7.msg").substr(0, 39));
  EXPECT_EQ(attr_at(2, 5), 12);
  // The call to waiting draws nothing new and just refreshes again, so the clock has to move first
  // for the failure to reach a frame.
  advance(33);
  window.waiting();
  EXPECT_EQ(backend.shown(), screen.cells()) << "a failure is in the next frame";

  ImportItem item;
  item.file_number = item.last_file = 8;
  item.done = item.total = 1;
  window.importing(item);
  EXPECT_EQ(trimmed(5), "Status    : Importing...");
}

TEST_F(TransferWindowTest, EndRestoresTheScreenBeneathAndShowsIt) {
  window.begin(TransferKind::Export, "GENERAL");
  ExportItem item;
  item.headers_read = item.progress_total = 1;
  window.scanning(item);
  window.exporting(2);
  // Makes sure the window has really changed the cells; otherwise the restore check below would
  // pass without proving anything.
  ASSERT_NE(screen.cells(), before);
  window.end({});
  // The cells are back as soon as end returns, although the backend may still be due to show the
  // closing state, hence the two refreshes below.
  EXPECT_EQ(screen.cells(), before);
  advance(33);
  screen.refresh();  // the closing state, no frame having shown it
  advance(33);
  screen.refresh();
  EXPECT_EQ(backend.shown(), before);
}

// Forums far quicker than a frame, as on a board of many small forums: the
// frame clock alone sets the pace, and what a frame shows is a whole window
// with its name and final counters, never one caught in its opening state.
TEST_F(TransferWindowTest, QuickForumsShareTheFramesAndEachFrameShowsAForumAsItEnded) {
  screen.flush();
  // Read after the flush, so that a frame presented by it is not counted among those of the run.
  const int first = backend.presents();
  constexpr int kForums = 50;
  constexpr int kItems = 100;
  for (int f = 1; f <= kForums; ++f) {
    const std::string name = "F" + std::to_string(f);
    window.begin(TransferKind::Import, name);
    ImportItem item;
    item.total = kItems;
    item.last_file = kItems + 1;
    for (std::uint32_t i = 1; i <= kItems; ++i) {
      // The clock moves 20 microseconds per item, so 100 items take 2 ms and the 50 forums
      // together 100 ms.
      now += std::chrono::microseconds(20);  // 2 ms a forum
      item.file_number = i + 1;
      item.done = i;
      // Comparing the count before and after the call tells whether this very item caused a frame,
      // and just then is the shown picture examined.
      const int before_item = backend.presents();
      window.importing(item);
      if (backend.presents() != before_item) {
        // Whatever frame falls here shows a window with its name and counter.
        EXPECT_NE(screen::row_of(backend.shown(), 7, 21, 59).find("Area : F"), std::string::npos);
        // Screen row 16 is interior row 9, the counter; last_file is 101 because file numbers here
        // run from 2 to 101.
        EXPECT_NE(screen::row_of(backend.shown(), 16, 21, 59).find(" of 101"), std::string::npos);
      }
    }
    // Closing a forum can also bring out a frame, so end gets its own before-and-after count, with
    // the stricter demand for the final counter.
    const int before_end = backend.presents();
    window.end({});
    if (backend.presents() != before_end) {
      const std::string title = screen::row_of(backend.shown(), 7, 21, 59);
      // The held frame: this forum's or an earlier one's closing state.
      EXPECT_NE(title.find("Area : F"), std::string::npos) << title;
      EXPECT_NE(screen::row_of(backend.shown(), 16, 21, 59).find("101 of 101"), std::string::npos)
          << "a closing state shows the final counter";
    }
  }
  // After the last forum no further refresh comes to bring out its held closing state, so it has
  // to be released by hand before the frames are counted.
  screen.show_held();  // as the end of the run does
  const int frames = backend.presents() - first;
  // 100 ms of run: three frames, and one for the last forum's final counts.
  EXPECT_LE(frames, 5);
  EXPECT_GE(frames, 3);
  EXPECT_NE(screen::row_of(backend.shown(), 7, 21, 59).find("Area : F50 "), std::string::npos)
      << "the last frame shows the last forum as it ended";
  EXPECT_NE(screen::row_of(backend.shown(), 16, 21, 59).find("101 of 101"), std::string::npos);
  EXPECT_EQ(backend.shown().attr(55, 17), 14) << "its bar full";
}

TEST_F(TransferWindowTest, ManyItemsDoNotPresentEveryTime) {
  window.begin(TransferKind::Import, "GENERAL");
  const int presents_before = backend.presents();
  ImportItem item;
  item.total = 1000;
  for (std::uint32_t i = 1; i <= 1000; ++i) {
    item.done = i;
    window.importing(item);
  }
  // The clock stands still throughout, so 1000 updates must not turn into 1000 frames; fewer than
  // 100 is a loose upper bound.
  EXPECT_LT(backend.presents() - presents_before, 100);
}

}  // namespace
}  // namespace ondrix::exchange
