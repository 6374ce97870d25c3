/*
 * Draws text, boxes and shadows into a page in memory and decides when that page goes to the
 * backend. Drawing changes only the cells and the cursor; the terminal sees them when refresh,
 * show_held, flush or read_event leads to present, which also restarts the frame interval. One
 * copy of the page can be held aside, so that a state about to be overdrawn still gets a frame.
 * Waiting for input shows the current page at once and drops the held copy.
 */
#include "screen/screen.h"

#include <algorithm>
#include <utility>

namespace ondrix::screen {

BorderChars border_chars(BorderStyle style) {
  switch (style) {
    // The values are matched to the fields of BorderChars by position, so their order must follow
    // the struct.
    case BorderStyle::Single: return {218, 196, 191, 179, 192, 217};
    case BorderStyle::Double: return {201, 205, 187, 186, 200, 188};
    case BorderStyle::None: break;
  }
  return {' ', ' ', ' ', ' ', ' ', ' '};
}

Screen::Screen(Backend& backend, Clock clock) : backend_(backend), clock_(std::move(clock)) {}

void Screen::write_at(int col, int row, std::uint8_t a, std::string_view text) {
  if (row < 1 || row > kRows) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int c = col + static_cast<int>(i);
    if (c > kColumns) break;
    // Text starting left of the page loses its head, not its place: "XYZ" at column -1 puts only
    // the Z, in column 1.
    if (c >= 1) cells_.set(c, row, static_cast<std::uint8_t>(text[i]), a);
  }
}

int Screen::centred_column(int width, std::size_t length) {
  // Signed arithmetic lets text longer than the width give a negative start, which then becomes 1.
  // For 15 characters in 80 columns, 65 / 2 gives 32.
  long start = (static_cast<long>(width) - static_cast<long>(length)) / 2;
  return start < 1 ? 1 : static_cast<int>(start);
}

void Screen::write_centred(int row, std::uint8_t a, std::string_view text) {
  write_at(centred_column(kColumns, text.size()), row, a, text);
}

void Screen::fill(int x1, int y1, int x2, int y2, std::uint8_t ch, std::uint8_t a) {
  for (int row = std::max(y1, 1); row <= std::min(y2, kRows); ++row)
    for (int col = std::max(x1, 1); col <= std::min(x2, kColumns); ++col) cells_.set(col, row, ch, a);
}

void Screen::clear(std::uint8_t a) {
  fill(1, 1, kColumns, kRows, ' ', a);
  set_cursor(1, 1);
}

void Screen::frame(int x1, int y1, int x2, int y2, std::uint8_t a, BorderStyle style) {
  if (style == BorderStyle::None) return;
  BorderChars b = border_chars(style);
  auto put = [&](int col, int row, std::uint8_t ch) {
    if (CellBuffer::on_screen(col, row)) cells_.set(col, row, ch, a);
  };
  for (int col = x1 + 1; col < x2; ++col) {
    put(col, y1, b.horizontal);
    put(col, y2, b.horizontal);
  }
  for (int row = y1 + 1; row < y2; ++row) {
    put(x1, row, b.vertical);
    put(x2, row, b.vertical);
  }
  put(x1, y1, b.top_left);
  put(x2, y1, b.top_right);
  put(x1, y2, b.bottom_left);
  put(x2, y2, b.bottom_right);
}

void Screen::box(int x1, int y1, int x2, int y2, std::uint8_t a, BorderStyle style, bool with_shadow) {
  // With a border the fill stays one cell inside it; without one it covers the whole rectangle.
  int inset = style == BorderStyle::None ? 0 : 1;
  fill(x1 + inset, y1 + inset, x2 - inset, y2 - inset, ' ', a);
  frame(x1, y1, x2, y2, a, style);
  if (with_shadow) shadow(x1, y1, x2, y2);
}

// Shades a strip to the right, starting depth rows down, and a strip below, starting width columns
// in. A box at 10..70 by 2..4 with width 2 and depth 1 shades columns 71 to 72 on rows 3 to 5, and
// columns 12 to 70 on row 5. The corner belongs to the first strip alone.
void Screen::shadow(int x1, int y1, int x2, int y2) {
  auto shade = [&](int col, int row) {
    if (!CellBuffer::on_screen(col, row)) return;
    if (shadow_.ch == ' ')
      cells_.set_attr(col, row, shadow_.attr);
    else
      cells_.set(col, row, shadow_.ch, shadow_.attr);
  };
  for (int row = y1 + shadow_.depth; row <= y2 + shadow_.depth; ++row)
    for (int col = x2 + 1; col <= x2 + shadow_.width; ++col) shade(col, row);
  for (int row = y2 + 1; row <= y2 + shadow_.depth; ++row)
    for (int col = x1 + shadow_.width; col <= x2; ++col) shade(col, row);
}

SavedRegion Screen::save(int x1, int y1, int x2, int y2) const {
  SavedRegion r;
  r.x1 = std::max(x1, 1);
  r.y1 = std::max(y1, 1);
  r.x2 = std::min(x2, kColumns);
  r.y2 = std::min(y2, kRows);
  if (r.x2 < r.x1 || r.y2 < r.y1) return r;
  auto all = cells_.bytes();
  for (int row = r.y1; row <= r.y2; ++row) {
    std::size_t from = CellBuffer::offset(r.x1, row);
    // A cell is two bytes, so adding 2 makes this the end just past the last cell of the row.
    std::size_t to = CellBuffer::offset(r.x2, row) + 2;
    r.bytes.insert(r.bytes.end(), all.begin() + static_cast<std::ptrdiff_t>(from),
                   all.begin() + static_cast<std::ptrdiff_t>(to));
  }
  return r;
}

// Expects the clipped corners that save stored, as it does no clipping itself. Copying stops at
// the first row the bytes cannot fill, so a region without bytes changes nothing.
void Screen::restore(const SavedRegion& r) {
  if (r.x2 < r.x1 || r.y2 < r.y1) return;
  auto all = cells_.bytes();
  std::size_t width = static_cast<std::size_t>(r.x2 - r.x1 + 1) * 2;
  std::size_t at = 0;
  for (int row = r.y1; row <= r.y2 && at + width <= r.bytes.size(); ++row, at += width)
    std::copy_n(r.bytes.begin() + static_cast<std::ptrdiff_t>(at), width,
                all.begin() + static_cast<std::ptrdiff_t>(CellBuffer::offset(r.x1, row)));
}

void Screen::set_cursor(int col, int row) {
  cursor_.col = std::clamp(col, 1, kColumns);
  cursor_.row = std::clamp(row, 1, kRows);
}

void Screen::present(const CellBuffer& cells, const CursorState& cursor) {
  backend_.present(cells, cursor);
  // Read after the backend returns, so time spent showing a frame does not count towards the next
  // interval.
  last_present_ = clock_();
  ++frames_;
}

bool Screen::refresh() {
  // The first frame goes out at once, as last_present_ holds no real time until then.
  if (frames_ > 0 && clock_() - last_present_ < kFrameInterval) return false;
  if (held_) {
    // The held page gets this frame; the page as it is now gets the next.
    Held held = std::move(*held_);
    held_.reset();
    present(held.cells, held.cursor);
    // False tells the caller that the current page is still waiting to be shown.
    return false;
  }
  present(cells_, cursor_);
  return true;
}

void Screen::hold_for_next_frame() { held_ = Held{cells_, cursor_}; }

void Screen::show_held() {
  if (!held_) return;
  Held held = std::move(*held_);
  held_.reset();
  present(held.cells, held.cursor);
}

void Screen::flush() {
  // A held page is older than the one shown here; if kept, the next refresh would put it back on
  // the terminal.
  held_.reset();
  present(cells_, cursor_);
}

InputEvent Screen::read_event() {
  // Returns before the flush and the backend call, so nothing is drawn or waited for after a Stop.
  if (stop_asked_) return InputEvent::of(Key::Stop);
  flush();
  const InputEvent e = backend_.read_event();
  if (e.key == Key::Stop) stop_asked_ = true;
  return e;
}

void Screen::beep() {
  backend_.tone(800, 150);
  backend_.tone(600, 100);
}

}  // namespace ondrix::screen
