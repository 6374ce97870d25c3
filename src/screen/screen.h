#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "screen/backend.h"
#include "screen/cell_buffer.h"

namespace ondrix::screen {

enum class BorderStyle : std::uint8_t { None = 0, Single = 1, Double = 2 };

// Where shadows fall and how they look. A blank shadow character keeps the
// characters beneath and only recolours them.
struct ShadowStyle {
  std::uint8_t attr = 8;
  std::uint8_t ch = ' ';
  int width = 2;   // columns to the right
  int depth = 1;   // rows below
};

// A saved rectangle of cells, for windows to give back what lay beneath them.
struct SavedRegion {
  int x1 = 0, y1 = 0, x2 = -1, y2 = -1;  // clipped to the screen; empty when x2 < x1
  std::vector<std::uint8_t> bytes;
};

// The text page and everything drawn on it. Columns and rows count from 1;
// every write is clipped to the 80x25 page.
class Screen {
 public:
  // Where the frame clock reads the time; tests give their own.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit Screen(Backend& backend, Clock clock = &std::chrono::steady_clock::now);

  Backend& backend() { return backend_; }
  CellBuffer& cells() { return cells_; }
  const CellBuffer& cells() const { return cells_; }
  bool colour() const { return backend_.colour(); }

  // Text at a cell, cut at the right edge of the page (no wrapping).
  void write_at(int col, int row, std::uint8_t attr, std::string_view text);
  // Text starting at column (80 - length) / 2, never before column 1.
  void write_centred(int row, std::uint8_t attr, std::string_view text);
  static int centred_column(int width, std::size_t length);
  void fill(int x1, int y1, int x2, int y2, std::uint8_t ch, std::uint8_t attr);
  void clear(std::uint8_t attr);  // blanks everywhere; cursor to the top left
  // A border of the style around x1..x2, y1..y2 (inclusive), inside filled with blanks.
  void box(int x1, int y1, int x2, int y2, std::uint8_t attr, BorderStyle style, bool shadow);
  void frame(int x1, int y1, int x2, int y2, std::uint8_t attr, BorderStyle style);
  void shadow(int x1, int y1, int x2, int y2);

  void set_shadow_style(const ShadowStyle& style) { shadow_ = style; }
  const ShadowStyle& shadow_style() const { return shadow_; }

  SavedRegion save(int x1, int y1, int x2, int y2) const;
  void restore(const SavedRegion& region);

  void set_cursor(int col, int row);
  void set_cursor_shape(CursorShape shape) { cursor_.shape = shape; }
  const CursorState& cursor() const { return cursor_; }

  // Shows the page when a frame is due: at most one frame each frame
  // interval, counted from the last frame shown, whatever drew in between.
  // Every draw of a batch run ends with this, so drawing never sets the pace.
  // True when the page as it stands now was shown.
  bool refresh();
  // Keeps the page as it stands for the next frame, unless a later call
  // keeps a newer one first: a window about to close that no frame showed
  // is then seen in its closing state instead of being lost.
  void hold_for_next_frame();
  // Shows a page kept by hold_for_next_frame now, if no frame has shown it.
  void show_held();
  // Shows the page now: before waiting for a key, and at the end.
  void flush();
  // Frames shown so far.
  std::uint64_t frames() const { return frames_; }
  static constexpr std::chrono::milliseconds kFrameInterval{33};

  // Flushes, then waits for the next event. Once a Stop has come, every
  // later call gives Stop again at once, so that each loop on the way out
  // ends, however deep.
  InputEvent read_event();
  bool stop_asked() const { return stop_asked_; }
  void tone(int hz, int ms) { backend_.tone(hz, ms); }
  // 800 Hz for 150 ms, then 600 Hz for 100 ms.
  void beep();
  // The kit's short beep for a refused key: 2000 Hz for 100 ms.
  void short_beep() { backend_.tone(2000, 100); }

 private:
  Backend& backend_;
  CellBuffer cells_;
  ShadowStyle shadow_;
  CursorState cursor_;
  Clock clock_;
  std::chrono::steady_clock::time_point last_present_{};
  std::uint64_t frames_ = 0;
  struct Held {
    CellBuffer cells;
    CursorState cursor;
  };
  std::optional<Held> held_;
  bool stop_asked_ = false;
  void present(const CellBuffer& cells, const CursorState& cursor);
};

// Box characters (code page 437) of a border style: tl, top, tr, side, bl, br.
struct BorderChars {
  std::uint8_t top_left, horizontal, top_right, vertical, bottom_left, bottom_right;
};
BorderChars border_chars(BorderStyle style);

}  // namespace ondrix::screen
