#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/screen.h"

namespace ondrix::screen {

struct WindowColours {
  std::uint8_t frame = 0x0F;
  std::uint8_t interior = 0x07;
  std::uint8_t title = 0x0F;
  std::uint8_t mark = 0x0E;
};

struct WindowSpec {
  int x1 = 1, y1 = 1, x2 = kColumns, y2 = kRows;  // frame corners, screen cells
  BorderStyle border = BorderStyle::Double;
  std::string title;
  WindowColours colours;
  bool close_mark = true;
  bool shadow = true;
};

// A pop-up window: drawing saves everything beneath it (its shadow included),
// removing it gives that back. Stacked windows restore in reverse order.
// Writes are relative to the interior (column 1, row 1 is the first cell
// inside the border) and clipped to it.
class Window {
 public:
  Window(Screen& screen, WindowSpec spec);
  ~Window();  // removes the window if still drawn
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void draw();
  void remove();
  bool drawn() const { return drawn_; }

  void write(int col, int row, std::uint8_t attr, std::string_view text);
  // Starts at column (width - length) / 2 of the interior, at least column 1.
  void write_centred(int row, std::uint8_t attr, std::string_view text);
  void clear_interior();
  void set_cursor(int col, int row);  // interior-relative

  int width() const;   // interior columns
  int height() const;  // interior rows
  const WindowSpec& spec() const { return spec_; }
  Screen& screen() { return screen_; }

  // Screen cell to interior position; false when outside the interior.
  bool to_interior(int screen_col, int screen_row, int& col, int& row) const;
  bool close_mark_at(int screen_col, int screen_row) const;
  // The longest title text shown: the frame width less 12 cells.
  std::size_t title_room() const;

 private:
  Screen& screen_;
  WindowSpec spec_;
  SavedRegion saved_;
  bool drawn_ = false;
  int inset() const { return spec_.border == BorderStyle::None ? 0 : 1; }
};

}  // namespace ondrix::screen
