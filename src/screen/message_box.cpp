/*
 * Shows a modal box and waits until a key or click closes it; other events change nothing. The
 * layout is worked out first, because the drawing and the click test share the button's position.
 * invalid_number_box() only fills in a spec, which the caller passes to show_message_box().
 */
#include "screen/message_box.h"

#include <algorithm>

#include "screen/hot_label.h"
#include "screen/kit_style.h"

namespace ondrix::screen {

void show_message_box(Screen& screen, const MessageBoxSpec& box) {
  HotLabel button = HotLabel::parse(box.button);
  int inner_w = button.width() + 2;
  for (const std::string& l : box.lines) inner_w = std::max(inner_w, static_cast<int>(l.size()));
  // The widest need wins. For the number box the first line's 41 cells beat 16 + 10 for the title
  // and 6 + 2 for the button.
  inner_w = std::max(inner_w, static_cast<int>(box.title.size()) + 10);
  inner_w = std::min(inner_w, kColumns - 4);
  // One row more than the lines, for the button; the limit leaves room for the border.
  int inner_h = std::min(static_cast<int>(box.lines.size()) + 1, kRows - 3);
  WindowSpec spec;
  spec.x1 = Screen::centred_column(kColumns, static_cast<std::size_t>(inner_w + 2));
  spec.y1 = std::max(1, (kRows - (inner_h + 2)) / 2 + 1);
  spec.x2 = spec.x1 + inner_w + 1;
  spec.y2 = spec.y1 + inner_h + 1;
  spec.border = box.border;
  spec.title = box.title;
  spec.close_mark = true;
  spec.colours = WindowColours{kit::kBoxFrame, kit::kBoxText, kit::kBoxTitle, kit::kCloseMark};
  Window w(screen, spec);
  w.draw();
  for (std::size_t i = 0; i < box.lines.size(); ++i) w.write(1, static_cast<int>(i) + 1, kit::kBoxText, box.lines[i]);
  // Centred within the interior, so the column counts from the inside of the border, as w.write()
  // and to_interior() do.
  int button_col = Screen::centred_column(inner_w, static_cast<std::size_t>(button.width()));
  int button_row = inner_h;
  button.draw(w, button_col, button_row, kit::kButtonFocused, kit::kButtonFocusedHot);
  // A button without a hot letter has index -1; max() then puts the cursor on its first cell.
  w.set_cursor(button_col + std::max(button.hot_index, 0), button_row);
  screen.set_cursor_shape(CursorShape::Hidden);
  for (;;) {
    InputEvent e = screen.read_event();
    if (e.key == Key::Enter || e.key == Key::Esc || e.key == Key::Stop || e.is_char('O') || e.is_char('o') || e.is_alt('O')) return;
    if (e.is_mouse()) {
      if (w.close_mark_at(e.col, e.row)) return;
      int c = 0, r = 0;
      // The end is exclusive: a 6-cell button at column 10 takes clicks on 10 to 15.
      if (w.to_interior(e.col, e.row, c, r) && r == button_row && c >= button_col && c < button_col + button.width())
        return;
    }
  }
}

MessageBoxSpec invalid_number_box(long min, long max) {
  MessageBoxSpec box;
  box.title = " Invalid Input! ";
  // Appended piece by piece: gcc 12 -O3 warns falsely of overlap in a chain of operator+.
  std::string range(1, ' ');
  range += std::to_string(min);
  range += " - ";
  range += std::to_string(max);
  // With 0 and 65535 the range line reads " 0 - 65535 ". The last empty line keeps a blank row
  // above the button.
  box.lines = {" The number you entered is out of range. ", " Enter a number in the following range: ", "",
               std::move(range), ""};
  return box;
}

}  // namespace ondrix::screen
