/*
 * Runs a list as a loop: each pass redraws the window, waits for one event, then moves the
 * highlight or changes tags until a key or click ends it. Entries are one flat sequence, and an
 * entry's place in the window follows from its index, the row count and the leftmost column shown.
 * Drawing and click handling use the same index formula, so the two must change together.
 * Highlight and tags stay in the object after the loop ends, on an abort too.
 */
#include "screen/pick_list.h"

#include <algorithm>

#include "screen/kit_style.h"

namespace ondrix::screen {

// tags_ takes its size from the member entries_, already filled because the class declares it
// first; the parameter has been moved from by then. A column width below 1 becomes 1, since other
// methods divide by it.
PickList::PickList(Screen& screen, WindowSpec spec, std::vector<std::string> entries, int column_width, bool tagging)
    : screen_(screen),
      spec_(std::move(spec)),
      entries_(std::move(entries)),
      tags_(entries_.size(), false),
      column_width_(std::max(1, column_width)),
      tagging_(tagging) {}

// Clamps i to the last entry, so callers may pass a sum beyond the end, then scrolls just far
// enough to show it. With 9 rows and 2 columns, index 29 is in column 3, so first_column_ becomes
// 3 - 2 + 1 = 2.
void PickList::move_to(std::size_t i, int rows, int columns) {
  if (entries_.empty()) return;
  highlight_ = std::min(i, entries_.size() - 1);
  std::size_t column = highlight_ / static_cast<std::size_t>(rows);
  if (column < first_column_) first_column_ = column;
  if (column >= first_column_ + static_cast<std::size_t>(columns)) first_column_ = column - static_cast<std::size_t>(columns) + 1;
}

void PickList::draw(Window& w) {
  const int rows = w.height();
  const int columns = std::max(1, w.width() / column_width_);
  w.clear_interior();
  // Tagged: mark, blank, name; untagged: name and a two-column gap.
  const std::size_t name_room = static_cast<std::size_t>(std::max(0, column_width_ - 2));
  for (int c = 0; c < columns; ++c) {
    for (int r = 0; r < rows; ++r) {
      std::size_t i = (first_column_ + static_cast<std::size_t>(c)) * static_cast<std::size_t>(rows) +
                      static_cast<std::size_t>(r);
      if (i >= entries_.size()) break;
      std::string cell;
      if (tagging_) {
        cell += static_cast<char>(tags_[i] ? kit::kTagMark : ' ');
        cell += ' ';
      }
      cell += entries_[i].substr(0, name_room);
      // Padding to the full width makes the bar span the whole column.
      cell.resize(static_cast<std::size_t>(column_width_), ' ');
      bool bar = i == highlight_;
      std::uint8_t a = bar ? (tags_[i] ? kit::kPickBarTagged : kit::kPickBar) : (tags_[i] ? kit::kPickTagged : kit::kPickEntry);
      w.write(1 + c * column_width_, 1 + r, a, cell);
      if (bar) w.set_cursor(1 + c * column_width_, 1 + r);
    }
  }
  screen_.set_cursor_shape(CursorShape::Hidden);
}

// Turns a click into a 0-based index, or -1 on the border, past the last entry or in spare space
// at the right. With 41 interior columns and a width of 20, a click in the 41st gives column 2,
// which is refused.
int PickList::entry_at(const Window& w, int col, int row, int rows, int columns) const {
  int c = 0, r = 0;
  if (!w.to_interior(col, row, c, r)) return -1;
  int column = (c - 1) / column_width_;
  if (column >= columns) return -1;
  std::size_t i = (first_column_ + static_cast<std::size_t>(column)) * static_cast<std::size_t>(rows) +
                  static_cast<std::size_t>(r - 1);
  return i < entries_.size() ? static_cast<int>(i) : -1;
}

PickEnd PickList::run() {
  Window w(screen_, spec_);
  w.draw();
  // At least 1, because move_to divides by it.
  const int rows = std::max(1, w.height());
  const int columns = std::max(1, w.width() / column_width_);
  const std::size_t per_column = static_cast<std::size_t>(rows);
  const std::size_t page = per_column * static_cast<std::size_t>(columns);
  for (;;) {
    draw(w);
    InputEvent e = screen_.read_event();
    if (e.key == kit::kConfirmKey) return PickEnd::Confirmed;
    if (e.key == Key::Esc || e.key == Key::Stop) return PickEnd::Aborted;
    if (e.is_mouse() && w.close_mark_at(e.col, e.row)) return PickEnd::Aborted;
    // An empty list can still be confirmed or aborted above; below, size() - 1 would wrap round
    // and tags_[highlight_] would not exist.
    if (entries_.empty()) continue;
    const std::size_t last = entries_.size() - 1;
    switch (e.key) {
      case Key::Up: move_to(highlight_ > 0 ? highlight_ - 1 : 0, rows, columns); break;
      case Key::Down: move_to(highlight_ + 1, rows, columns); break;
      // Indexes are unsigned, so moves back compare before subtracting. Left in the first column
      // goes to entry 0.
      case Key::Left: move_to(highlight_ >= per_column ? highlight_ - per_column : 0, rows, columns); break;
      case Key::Right: move_to(highlight_ + per_column, rows, columns); break;
      case Key::Home: move_to(0, rows, columns); break;
      case Key::End: move_to(last, rows, columns); break;
      case Key::PageUp: move_to(highlight_ >= page ? highlight_ - page : 0, rows, columns); break;
      case Key::PageDown: move_to(highlight_ + page, rows, columns); break;
      case Key::Enter:
      case Key::Char:
        if (tagging_ && (e.key == Key::Enter || e.ch == ' ')) {
          tags_[highlight_] = !tags_[highlight_];
          move_to(highlight_ + 1, rows, columns);
        } else if (!tagging_ && e.key == Key::Enter) {
          return PickEnd::Confirmed;
        }
        break;
      case Key::Alt:
        if (tagging_ && (e.is_alt(kit::kTagAllLetter) || e.is_alt(kit::kUntagAllLetter)))
          std::fill(tags_.begin(), tags_.end(), e.is_alt(kit::kTagAllLetter));
        break;
      case Key::MouseClick:
      case Key::MouseDoubleClick: {
        int i = entry_at(w, e.col, e.row, rows, columns);
        // This leaves only the switch, so a double click on a blank cell does not confirm.
        if (i < 0) break;
        move_to(static_cast<std::size_t>(i), rows, columns);
        if (tagging_) tags_[highlight_] = !tags_[highlight_];
        if (e.key == Key::MouseDoubleClick) return PickEnd::Confirmed;
        break;
      }
      default: break;
    }
  }
}

}  // namespace ondrix::screen
