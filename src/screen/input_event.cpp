/*
 * Builds and matches Alt events with the letter folded to upper case on both sides, and turns
 * events into readable text.
 */
#include "screen/input_event.h"

#include "platform/ascii.h"

namespace ondrix::screen {

InputEvent InputEvent::alt(char letter) {
  return InputEvent{Key::Alt, static_cast<std::uint8_t>(platform::ascii::to_upper(letter)), 0, 0};
}

bool InputEvent::is_alt(char letter) const {
  // Only the argument is folded here; `ch` must already be upper case, as alt() leaves it.
  return key == Key::Alt && ch == static_cast<std::uint8_t>(platform::ascii::to_upper(letter));
}

std::string describe(const InputEvent& e) {
  // Indexed by the value of Key, so the names must follow the enumerators' order exactly, with one
  // for each.
  static const char* const kNames[] = {
      "None", "Char", "Alt", "Enter", "Esc", "Tab", "ShiftTab", "Backspace", "Delete", "Insert",
      "Up", "Down", "Left", "Right", "Home", "End", "PageUp", "PageDown",
      "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
      "MouseClick", "MouseDoubleClick", "Resize", "Stop"};
  std::string name = kNames[static_cast<int>(e.key)];
  if (e.key == Key::Char) return "Char " + std::to_string(e.ch);
  if (e.key == Key::Alt) return "Alt+" + std::string(1, static_cast<char>(e.ch));
  if (e.is_mouse()) return name + " " + std::to_string(e.col) + "," + std::to_string(e.row);
  return name;
}

}  // namespace ondrix::screen
