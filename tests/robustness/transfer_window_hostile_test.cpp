// The transfer status window fed what a hostile forum makes the runs report:
// names of any bytes and length, counters past their totals, totals of 0,
// numbers at their limits. Nothing may be drawn outside the window's inside,
// and closing it must give back the screen exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "app/transfer_window.h"
#include "robustness/hostile.h"
#include "screen/memory_backend.h"

namespace ondrix::robustness {
namespace {

// Each round covers a screen with random cells, opens the window over it, sends 60 random reports
// and closes it. After each report the cells outside the window's inside must be as they were just
// after opening, and after closing the whole screen must be as it was before. A fifth of the texts
// here have 40 bytes or more, longer than the 39 columns inside; the rest are short or empty. Zero
// bytes stay in the string, since it is built from a range.
std::string hostile_text(Rng& rng) {
  const Bytes b = rng.bytes(rng.percent(20) ? rng.size(40, 400) : rng.size(0, 30));
  return std::string(b.begin(), b.end());
}

// Each number is drawn by itself, so a counter can pass its total. For unsigned types the minimum
// is the total of 0; for signed ones it is the most negative value.
template <typename T>
T hostile_number(Rng& rng) {
  switch (rng.below(4)) {
    case 0: return std::numeric_limits<T>::max();
    case 1: return std::numeric_limits<T>::min();
    case 2: return static_cast<T>(rng.below(5));
    default: return static_cast<T>(rng.next());
  }
}

// Both ends count: columns 21 to 59 are 39 cells, rows 8 to 22 are 15.
bool inside(int col, int row) { return col >= 21 && col <= 59 && row >= 8 && row <= 22; }

TEST(HostileTransferWindow, HostileReportsDrawOnlyInsideAndClosingRestoresTheScreen) {
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The seed depends on the round alone, so a failing round can be run again by itself.
    Rng rng(0x7A1E0000u + static_cast<unsigned>(round));
    screen::MemoryBackend backend;
    screen::Screen screen{backend};
    // With random characters and colours beneath, a window that merely blanked its area on closing
    // would be caught.
    for (int row = 1; row <= screen::kRows; ++row)
      for (int col = 1; col <= screen::kColumns; ++col) screen.cells().set(col, row, rng.byte(), rng.byte());
    const screen::CellBuffer before = screen.cells();

    exchange::TransferWindow window{screen};
    const bool import = rng.percent(50);
    window.begin(import ? exchange::TransferKind::Import : exchange::TransferKind::Export, hostile_text(rng));
    // Taken after begin, so what it draws outside the inside, such as a frame, is the state to
    // keep.
    const screen::CellBuffer opened = screen.cells();
    for (int step = 0; step < 60; ++step) {
      // Reports come in any order and do not follow the kind given to begin, so an import window
      // also gets export reports.
      switch (rng.below(4)) {
        case 0: {
          exchange::ImportItem item{hostile_text(rng), hostile_text(rng), hostile_text(rng),
                                    hostile_number<std::uint32_t>(rng), hostile_number<std::uint32_t>(rng),
                                    hostile_number<std::uint32_t>(rng), hostile_number<std::uint32_t>(rng),
                                    hostile_number<std::uint32_t>(rng)};
          window.importing(item);
          break;
        }
        case 1: {
          exchange::ExportItem item{hostile_text(rng), hostile_text(rng), hostile_text(rng),
                                    hostile_number<std::int64_t>(rng), hostile_number<std::int64_t>(rng),
                                    hostile_number<std::uint32_t>(rng), hostile_number<std::uint32_t>(rng)};
          window.scanning(item);
          break;
        }
        case 2: window.exporting(hostile_number<std::uint32_t>(rng)); break;
        default: window.problem(hostile_text(rng));
      }
      // Checked after every report, before a later one could paint over a stray cell.
      for (int row = 1; row <= screen::kRows; ++row)
        for (int col = 1; col <= screen::kColumns; ++col)
          if (!inside(col, row)) {
            ASSERT_EQ(screen.cells().ch(col, row), opened.ch(col, row)) << "cell " << col << "," << row;
            ASSERT_EQ(screen.cells().attr(col, row), opened.attr(col, row)) << "cell " << col << "," << row;
          }
    }
    // These totals are random too and need not match what was reported.
    window.end(exchange::ForumTally{hostile_number<std::uint32_t>(rng), hostile_number<std::uint32_t>(rng),
                                    hostile_number<std::uint32_t>(rng)});
    EXPECT_TRUE(screen.cells() == before) << "the screen beneath was not given back";
  }
}

}  // namespace
}  // namespace ondrix::robustness
