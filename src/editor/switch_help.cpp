/*
 * Lays out one table of positioned, coloured texts in two ways: drawn straight onto the screen, or
 * built into a plain string with the same rows and columns. A text added to the table appears in
 * both, provided its row lies within the 2 to 17 that the string covers.
 */
#include "editor/switch_help.h"

#include <string_view>

#include "ondrix_version.h"
namespace ondrix::editor {
namespace {

constexpr std::uint8_t kTitle = 0x03;    // cyan
constexpr std::uint8_t kSwitch = 0x04;   // red
constexpr std::uint8_t kText = 0x05;     // magenta
constexpr std::uint8_t kProduct = 0x0C;  // light red

constexpr std::string_view kHeading = "Ondrix Help Screen";
constexpr std::string_view kProductLine = "Ondrix " ONDRIX_SHORT_VERSION "   Written by the Ondrix developers";

struct HelpText {
  int row;
  int col;  // 0: centred
  std::uint8_t attr;
  std::string_view text;
};

constexpr HelpText kPage[] = {
    {2, 0, kTitle, kHeading},
    {4, 5, kSwitch, "Command Switch"},
    {4, 25, kText, "Description"},
    {6, 10, kSwitch, "IN"},
    {6, 25, kText, "Reads the FIDO compatible messages and writes"},
    {7, 25, kText, "them into the Quillbox message files."},
    {9, 10, kSwitch, "OUT"},
    {9, 25, kText, "Scans the Quillbox message files and exports"},
    {10, 25, kText, "any new messages to FIDO compatible messages."},
    {12, 10, kSwitch, "BOTH"},
    {12, 25, kText, "Makes Quillbox execute an IN and an OUT."},
    {14, 10, kSwitch, "SET"},
    {14, 25, kText, "Configure Ondrix"},
    {15, 10, kSwitch, "CHECK"},
    {15, 25, kText, "Reports on every forum, changes nothing"},
    {17, 0, kProduct, kProductLine},
};

}  // namespace

void show_switch_help(screen::Screen& screen) {
  for (const HelpText& t : kPage) {
    if (t.col == 0)
      screen.write_centred(t.row, t.attr, t.text);
    else
      screen.write_at(t.col, t.row, t.attr, t.text);
  }
  // Parks the cursor below the last text, which is on row 17.
  screen.set_cursor(1, 20);
}

std::string switch_help_text() {
  // The same page laid out in plain lines: each text at its column, rows
  // 2 to 17 (leading and trailing empty rows dropped).
  std::string out;
  for (int row = 2; row <= 17; ++row) {
    std::string line;
    for (const HelpText& t : kPage) {
      if (t.row != row) continue;
      const int col = t.col == 0 ? screen::Screen::centred_column(screen::kColumns, t.text.size()) : t.col;
      // Screen columns count from 1 and string offsets from 0.
      const std::size_t at = static_cast<std::size_t>(col - 1);
      if (line.size() < at) line.resize(at, ' ');
      // At the end of the line the replaced length is 0, so the text is simply appended; where it
      // overlaps an earlier text it overwrites it, as on the screen. "Command Switch" ends at
      // offset 18, the line is padded to 24, and "Description" follows.
      line.replace(at, std::min(t.text.size(), line.size() - at), t.text);
    }
    // A row without texts still adds its line end, which keeps the gaps between the switches.
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace ondrix::editor
