#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "screen/screen.h"
#include "screen/window.h"

namespace ondrix::screen {

// A modal box of text lines with an OK button under them, centred on the
// screen and sized to its longest line. Closes on O, o, Alt+O, Enter, Esc, Stop,
// a click on the button or on the close mark; the screen beneath comes back.
struct MessageBoxSpec {
  std::string title;
  std::vector<std::string> lines;  // each written at the first column inside the border
  BorderStyle border = BorderStyle::Single;
  std::string button = "  ~O~K  ";
};

void show_message_box(Screen& screen, const MessageBoxSpec& spec);

// The kit's message for a number outside min..max.
MessageBoxSpec invalid_number_box(long min, long max);

}  // namespace ondrix::screen
