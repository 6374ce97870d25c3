/*
 * Pins the help page cell by cell on a memory backend, and the plain text version by its spacing.
 * The expected texts are spelled out again here instead of being taken from the page's table, so a
 * change to the page needs the same change in this test.
 */
#include "editor/switch_help.h"

#include <gtest/gtest.h>

#include "screen/memory_backend.h"

namespace ondrix::editor {
namespace {

TEST(SwitchHelp, PageCellsColoursAndCursor) {
  screen::MemoryBackend backend;
  screen::Screen screen(backend);
  // None of the page's texts uses 0x0F, so even a blank inside a text differs from an untouched
  // cell.
  screen.clear(0x0F);
  show_switch_help(screen);
  screen.flush();

  struct Expect {
    int col, row;
    std::uint8_t attr;
    std::string text;
  };
  // Holds the version as a literal, as the plain text test does, so both must follow
  // ONDRIX_SHORT_VERSION.
  const std::string product = "Ondrix v2.1   Written by the Ondrix developers";
  const Expect texts[] = {
      {31, 2, 0x03, "Ondrix Help Screen"},  // (80 - 18) / 2
      {5, 4, 0x04, "Command Switch"},
      {25, 4, 0x05, "Description"},
      {10, 6, 0x04, "IN"},
      {25, 6, 0x05, "Reads the FIDO compatible messages and writes"},
      {25, 7, 0x05, "them into the Quillbox message files."},
      {10, 9, 0x04, "OUT"},
      {25, 9, 0x05, "Scans the Quillbox message files and exports"},
      {25, 10, 0x05, "any new messages to FIDO compatible messages."},
      {10, 12, 0x04, "BOTH"},
      {25, 12, 0x05, "Makes Quillbox execute an IN and an OUT."},
      {10, 14, 0x04, "SET"},
      {25, 14, 0x05, "Configure Ondrix"},
      {10, 15, 0x04, "CHECK"},
      {25, 15, 0x05, "Reports on every forum, changes nothing"},
      {static_cast<int>(80 - product.size()) / 2, 17, 0x0C, product},
  };
  int text_cells = 0;
  for (const Expect& e : texts) {
    // The end column is inclusive: "IN" at column 10 is read from 10 to 11.
    EXPECT_EQ(backend.row_text(e.row, e.col, e.col + static_cast<int>(e.text.size()) - 1), e.text);
    for (std::size_t i = 0; i < e.text.size(); ++i)
      EXPECT_EQ(backend.shown().attr(e.col + static_cast<int>(i), e.row), e.attr) << e.text;
    text_cells += static_cast<int>(e.text.size());
  }
  // Nothing outside the texts is touched (every text cell has its own colour).
  int other = 0;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col)
      other += backend.shown().ch(col, row) != ' ' || backend.shown().attr(col, row) != 0x0F;
  // The texts do not overlap and each of their cells was checked above, so equal counts leave no
  // room for a stray cell.
  EXPECT_EQ(other, text_cells);
  EXPECT_EQ(backend.cursor().col, 1);
  EXPECT_EQ(backend.cursor().row, 20);
}

TEST(SwitchHelp, PlainTextKeepsTheLayout) {
  const std::string text = switch_help_text();
  // Four blanks put the first text at column 5; it ends at 18, and six more lead to column 25.
  EXPECT_NE(text.find("    Command Switch      Description\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n         IN             Reads the FIDO compatible messages and writes\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("SET            Configure Ondrix"), std::string::npos);
  EXPECT_NE(text.find("Ondrix v2.1   Written by the Ondrix developers\n"), std::string::npos);
  // No escape character may appear, since this form is for runs without a terminal.
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace ondrix::editor
