#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/window.h"

namespace ondrix::screen {

// A label with its hot key marked between two '~' ("~A~dd a Forum"):
// the text without the marks, and the marked letter.
struct HotLabel {
  std::string text;
  int hot_index = -1;  // index of the hot letter in `text`, -1 when none
  char hot = 0;        // the hot letter in upper case, 0 when none

  static HotLabel parse(std::string_view marked);
  int width() const { return static_cast<int>(text.size()); }
  // True for Alt and the hot letter, either case.
  bool matches_alt(const InputEvent& e) const { return hot != 0 && e.is_alt(hot); }
  // Writes the text with the hot letter in `hot_attr`.
  void draw(Window& w, int col, int row, std::uint8_t attr, std::uint8_t hot_attr) const;
};

}  // namespace ondrix::screen
