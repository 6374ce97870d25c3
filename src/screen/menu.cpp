/*
 * Runs a pop-up menu: run() sizes and draws the window once, then repaints the items before each
 * event until one is chosen or the menu is left. The highlight belongs to the menu, not to one
 * run, so a second run() starts where the bar was left. Choosing by mouse or Alt returns at once
 * without moving it.
 */
#include "screen/menu.h"

#include <algorithm>

#include "screen/kit_style.h"

namespace ondrix::screen {

Menu::Menu(Screen& screen, std::string title, const std::vector<std::string>& marked_items)
    : screen_(screen), title_(std::move(title)) {
  for (const std::string& m : marked_items) items_.push_back(HotLabel::parse(m));
}

void Menu::draw_items(Window& w) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    bool bar = static_cast<int>(i) == highlight_;
    std::uint8_t a = bar ? kit::kMenuBar : kit::kMenuItem;
    std::uint8_t h = bar ? kit::kMenuBarHot : kit::kMenuHot;
    int row = static_cast<int>(i) + 1;
    // Blanks the whole row first, so that the bar spans the window and not just the label.
    w.write(1, row, a, std::string(static_cast<std::size_t>(w.width()), ' '));
    items_[i].draw(w, 1 + kit::kMenuPadding, row, a, h);
  }
}

int Menu::item_at(const Window& w, int col, int row) const {
  int c = 0, r = 0;
  if (!w.to_interior(col, row, c, r)) return -1;
  // Item i stands on interior row i + 1; -1 covers the border, the outside and rows past the last
  // item.
  return r >= 1 && r <= static_cast<int>(items_.size()) ? r - 1 : -1;
}

int Menu::run() {
  // Must come first: with no items the wrap below would divide by zero.
  if (items_.empty()) return 0;
  int text_width = 0;
  for (const HotLabel& l : items_) text_width = std::max(text_width, l.width());
  // The wider need wins: "Delete" takes 6 + 2 = 8 cells, the title "Menu" 4 + 10 = 14, so the
  // interior is 14 wide.
  int inner_w = std::max(text_width + 2 * kit::kMenuPadding, static_cast<int>(title_.size()) + 10);  // the frame keeps 12 cells beside a title
  int inner_h = static_cast<int>(items_.size());
  WindowSpec spec;
  spec.x1 = Screen::centred_column(kColumns, static_cast<std::size_t>(inner_w + 2));
  spec.y1 = std::max(1, (kRows - (inner_h + 2)) / 2 + 1);
  spec.x2 = spec.x1 + inner_w + 1;
  spec.y2 = spec.y1 + inner_h + 1;
  spec.border = kit::kMenuBorder;
  spec.title = title_;
  spec.close_mark = false;
  spec.colours = WindowColours{kit::kMenuFrame, kit::kMenuItem, kit::kMenuTitle, kit::kMenuHot};
  Window w(screen_, spec);
  w.draw();
  const int n = static_cast<int>(items_.size());
  for (;;) {
    draw_items(w);
    screen_.set_cursor_shape(CursorShape::Hidden);
    InputEvent e = screen_.read_event();
    switch (e.key) {
      // Adds n - 1 instead of taking 1 away, as % keeps a negative sign in C++: from 0 with three
      // items, (0 + 3 - 1) % 3 = 2.
      case Key::Up: highlight_ = (highlight_ + n - 1) % n; continue;
      case Key::Down: highlight_ = (highlight_ + 1) % n; continue;
      case Key::Home: highlight_ = 0; continue;
      case Key::End: highlight_ = n - 1; continue;
      case Key::Enter: return highlight_ + 1;
      case Key::Esc:
      case Key::Stop: return 0;
      case Key::MouseClick:
      case Key::MouseDoubleClick: {
        int i = item_at(w, e.col, e.row);
        if (i >= 0) return i + 1;
        continue;
      }
      default: break;
    }
    // Only Alt+letter: a stray letter must not choose Exit or Quit.
    for (int i = 0; i < n; ++i)
      if (items_[static_cast<std::size_t>(i)].matches_alt(e)) return i + 1;
  }
}

}  // namespace ondrix::screen
