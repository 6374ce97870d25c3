/*
 * Draws a framed pop-up on a shared screen and puts back what it covered. draw saves the cells
 * first and then paints over them, and remove restores them; drawn_ ties the two together, so
 * repeating either has no effect. The remaining methods convert between screen cells and interior
 * positions, using an inset of one cell when there is a border and none otherwise.
 */
#include "screen/window.h"

namespace ondrix::screen {

// The window keeps a reference to the screen, which must outlive it because the destructor may
// still restore cells.
Window::Window(Screen& screen, WindowSpec spec) : screen_(screen), spec_(std::move(spec)) {}

Window::~Window() { remove(); }

// The test comes before the cast because a negative difference would become a huge std::size_t.
std::size_t Window::title_room() const {
  int frame_width = spec_.x2 - spec_.x1 + 1;
  return frame_width > 12 ? static_cast<std::size_t>(frame_width - 12) : 0;
}

void Window::draw() {
  if (drawn_) return;
  const ShadowStyle& sh = screen_.shadow_style();
  int extra_x = spec_.shadow ? sh.width : 0;
  int extra_y = spec_.shadow ? sh.depth : 0;
  // Must run before any painting, and must reach over the shadow cells too, or remove would leave
  // the shadow behind.
  saved_ = screen_.save(spec_.x1, spec_.y1, spec_.x2 + extra_x, spec_.y2 + extra_y);
  // Set before painting starts, so an exception from a later step would still let the destructor
  // restore the screen.
  drawn_ = true;
  screen_.box(spec_.x1, spec_.y1, spec_.x2, spec_.y2, spec_.colours.interior, BorderStyle::None, false);
  screen_.frame(spec_.x1, spec_.y1, spec_.x2, spec_.y2, spec_.colours.frame, spec_.border);
  if (!spec_.title.empty() && spec_.border != BorderStyle::None) {
    std::string_view title(spec_.title);
    title = title.substr(0, title_room());
    int frame_width = spec_.x2 - spec_.x1 + 1;
    // A title cut to title_room starts at x1 + 6, clear of the close mark that ends at x1 + 4: in
    // a 20-cell frame, 8 characters give (20 - 8) / 2 = 6.
    int start = spec_.x1 + Screen::centred_column(frame_width, title.size());
    screen_.write_at(start, spec_.y1, spec_.colours.title, title);
  }
  if (spec_.close_mark && spec_.border != BorderStyle::None) {
    screen_.write_at(spec_.x1 + 2, spec_.y1, spec_.colours.frame, "[");
    screen_.write_at(spec_.x1 + 3, spec_.y1, spec_.colours.mark, "\xFE");
    screen_.write_at(spec_.x1 + 4, spec_.y1, spec_.colours.frame, "]");
  }
  if (spec_.shadow) screen_.shadow(spec_.x1, spec_.y1, spec_.x2, spec_.y2);
}

void Window::remove() {
  if (!drawn_) return;
  screen_.restore(saved_);
  drawn_ = false;
}

// Corners are inclusive, hence the + 1: x1 = 10 and x2 = 20 make 11 cells, 9 of them inside a
// border.
int Window::width() const { return spec_.x2 - spec_.x1 + 1 - 2 * inset(); }
int Window::height() const { return spec_.y2 - spec_.y1 + 1 - 2 * inset(); }

// Clips cell by cell: "123" at column -1 skips columns -1 and 0 and puts the 3 in column 1.
void Window::write(int col, int row, std::uint8_t a, std::string_view text) {
  if (row < 1 || row > height()) return;
  int first_col = spec_.x1 + inset();
  for (std::size_t i = 0; i < text.size(); ++i) {
    int c = col + static_cast<int>(i);
    if (c > width()) break;
    if (c >= 1) screen_.write_at(first_col + c - 1, spec_.y1 + inset() + row - 1, a, text.substr(i, 1));
  }
}

void Window::write_centred(int row, std::uint8_t a, std::string_view text) {
  write(Screen::centred_column(width(), text.size()), row, a, text);
}

void Window::clear_interior() {
  screen_.fill(spec_.x1 + inset(), spec_.y1 + inset(), spec_.x2 - inset(), spec_.y2 - inset(), ' ',
               spec_.colours.interior);
}

// Unlike write, this does not clip; the caller keeps the position inside.
void Window::set_cursor(int col, int row) {
  screen_.set_cursor(spec_.x1 + inset() + col - 1, spec_.y1 + inset() + row - 1);
}

// col and row are set even when the result is false, so they may then lie outside the interior.
bool Window::to_interior(int screen_col, int screen_row, int& col, int& row) const {
  col = screen_col - spec_.x1 - inset() + 1;
  row = screen_row - spec_.y1 - inset() + 1;
  return col >= 1 && col <= width() && row >= 1 && row <= height();
}

bool Window::close_mark_at(int screen_col, int screen_row) const {
  return spec_.close_mark && screen_row == spec_.y1 && screen_col >= spec_.x1 + 2 &&
         screen_col <= spec_.x1 + 4;
}

}  // namespace ondrix::screen
