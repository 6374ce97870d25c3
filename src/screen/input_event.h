#pragma once
#include <cstdint>
#include <string>

namespace ondrix::screen {

enum class Key : std::uint8_t {
  None,
  Char,       // printable character (code page 437 byte in `ch`), Space included
  Alt,        // Alt+letter or Alt+digit, `ch` holds the upper-case letter or the digit
  Enter,
  Esc,
  Tab,
  ShiftTab,
  Backspace,
  Delete,
  Insert,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10,
  MouseClick,        // `col`, `row`: 1-based screen cell
  MouseDoubleClick,  // second click on the same cell within the double-click time
  Resize,            // the terminal changed size; the page is drawn again
  // The program is asked to stop (a stop signal, or a key that ends it while
  // the page is hidden): no key follows. Every widget ends as by Esc, and
  // whoever ran it ends without saving.
  Stop,
};

struct InputEvent {
  Key key = Key::None;
  std::uint8_t ch = 0;
  int col = 0;
  int row = 0;

  static InputEvent of(Key k) { return InputEvent{k, 0, 0, 0}; }
  static InputEvent character(std::uint8_t c) { return InputEvent{Key::Char, c, 0, 0}; }
  static InputEvent alt(char letter);
  static InputEvent click(int col, int row) { return InputEvent{Key::MouseClick, 0, col, row}; }
  static InputEvent double_click(int col, int row) { return InputEvent{Key::MouseDoubleClick, 0, col, row}; }

  bool is_char(std::uint8_t c) const { return key == Key::Char && ch == c; }
  bool is_alt(char letter) const;
  bool is_mouse() const { return key == Key::MouseClick || key == Key::MouseDoubleClick; }
  bool operator==(const InputEvent&) const = default;
};

// For test failure messages and logs: "Alt+X", "F10", "Char 97" (the byte in
// decimal), "MouseClick 3,7".
std::string describe(const InputEvent& e);

}  // namespace ondrix::screen
