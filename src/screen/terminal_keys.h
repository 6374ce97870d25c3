#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "screen/input_event.h"

namespace ondrix::screen {

// Turns the bytes a terminal sends into key and mouse events: xterm, rxvt and
// Linux console function keys, Alt as an ESC prefix, SGR and X10 mouse
// reports, UTF-8 characters back to code page 437. Sequences that mean nothing
// here are swallowed whole so none of their bytes turn into typed characters.
class KeyDecoder {
 public:
  // A second click on the same cell within this time is a double click.
  static constexpr std::int64_t kDoubleClickMs = 400;

  // Bytes from the terminal that arrived at `now_ms`.
  void feed(std::string_view bytes, std::int64_t now_ms);
  // No more bytes came within the escape delay: what is held (a lone ESC, a
  // cut-off sequence) is taken as it stands.
  void flush(std::int64_t now_ms);
  // Bytes are held that may be the start of a longer sequence.
  bool waiting() const { return !pending_.empty(); }

  std::optional<InputEvent> next();

 private:
  // Decodes from the front of pending_; false when more bytes are needed.
  bool decode_one(bool final, std::int64_t now_ms);
  bool decode_escape(bool final, std::int64_t now_ms);
  void decode_csi(std::string_view params, char final_byte, std::int64_t now_ms);
  void press(int col, int row, std::int64_t now_ms);
  void emit(InputEvent e) { events_.push_back(e); }

  std::string pending_;
  std::deque<InputEvent> events_;
  bool discarding_ = false;  // inside an overlong sequence
  bool have_click_ = false;
  int click_col_ = 0;
  int click_row_ = 0;
  std::int64_t click_ms_ = 0;
};

// The code page 437 code that shows `c`, when there is one (U+0020 is the space, never code 0).
std::optional<std::uint8_t> unicode_to_cp437(char32_t c);

}  // namespace ondrix::screen
