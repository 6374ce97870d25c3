#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "screen/input_event.h"
#include "screen/window.h"

namespace ondrix::screen {

enum class CaseRule : std::uint8_t { AsTyped, Upper, Proper };

// Upper and Proper as platform::ascii::upper_case and proper_case.
std::string apply_case(std::string_view text, CaseRule rule);

// One line of editable text, `shown` columns wide, at most `max_length`
// characters, scrolling sideways when the text is longer than it shows.
// The case rule is applied after every change, so text() is always converted.
class FieldEditor {
 public:
  enum class Outcome : std::uint8_t { Changed, Moved, Refused, NotMine };

  FieldEditor(std::string text, int shown, int max_length, CaseRule rule = CaseRule::AsTyped,
              std::function<bool(std::uint8_t)> accepts = nullptr);

  // Left, Right, Home, End, Backspace, Del, Ins (insert/overwrite) and
  // characters. A character the field cannot take is Refused: the caller beeps.
  Outcome handle(const InputEvent& e);

  const std::string& text() const { return text_; }
  void set_text(std::string_view text);
  int cursor() const { return cursor_; }  // 0..size
  void set_cursor(int pos);
  // Puts the cursor under a clicked column (0 = the field's first column).
  void click_at(int column) { set_cursor(first_ + column); }
  bool insert_mode() const { return insert_; }
  int shown() const { return shown_; }
  int max_length() const { return max_; }

  // Draws the visible part, padded with blanks, and returns the interior
  // column of the cursor.
  int draw(Window& w, int col, int row, std::uint8_t attr);

 private:
  void keep_cursor_visible();

  std::string text_;
  int shown_;
  int max_;
  CaseRule rule_;
  std::function<bool(std::uint8_t)> accepts_;
  int cursor_ = 0;
  int first_ = 0;  // first character shown
  bool insert_ = true;
};

}  // namespace ondrix::screen
