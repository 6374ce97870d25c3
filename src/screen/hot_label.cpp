/*
 * Splits a marked label into plain text and a hot letter, so width and drawing count only the
 * cells shown.
 */
#include "screen/hot_label.h"

#include "platform/ascii.h"

namespace ondrix::screen {

HotLabel HotLabel::parse(std::string_view marked) {
  HotLabel label;
  bool inside = false;
  for (char c : marked) {
    if (c == '~') {
      inside = !inside;
      continue;
    }
    // The first marked character wins: "E~x~it" gives index 1 and 'X'. Later marks are only
    // dropped.
    if (inside && label.hot_index < 0) {
      label.hot_index = static_cast<int>(label.text.size());
      label.hot = platform::ascii::to_upper(c);
    }
    label.text += c;
  }
  return label;
}

void HotLabel::draw(Window& w, int col, int row, std::uint8_t attr, std::uint8_t hot_attr) const {
  w.write(col, row, attr, text);
  if (hot_index >= 0) w.write(col + hot_index, row, hot_attr, std::string_view(text).substr(static_cast<std::size_t>(hot_index), 1));
}

}  // namespace ondrix::screen
