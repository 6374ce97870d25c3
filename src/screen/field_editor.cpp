/*
 * Holds one line of text with a cursor and a sideways scroll position, and turns key events into
 * edits of it. Each edit passes the whole text through the case rule and then moves the scroll
 * position so that the cursor stays in view. The outcome returned tells the caller whether to beep
 * or to use the key elsewhere, and drawing shows the slice that starts at the scroll position.
 */
#include "screen/field_editor.h"

#include <algorithm>

#include "platform/ascii.h"

namespace ondrix::screen {

std::string apply_case(std::string_view text, CaseRule rule) {
  switch (rule) {
    case CaseRule::Upper: return platform::ascii::upper_case(text);
    case CaseRule::Proper: return platform::ascii::proper_case(text);
    case CaseRule::AsTyped: break;
  }
  return std::string(text);
}

// A width below 1 becomes 1 and a negative length 0. The limits and the rule must be set before
// set_text() runs, because it reads them.
FieldEditor::FieldEditor(std::string text, int shown, int max_length, CaseRule rule,
                         std::function<bool(std::uint8_t)> accepts)
    : shown_(std::max(1, shown)), max_(std::max(0, max_length)), rule_(rule), accepts_(std::move(accepts)) {
  set_text(text);
}

void FieldEditor::set_text(std::string_view text) {
  text_ = apply_case(text, rule_);
  cursor_ = static_cast<int>(text_.size());
  keep_cursor_visible();
}

void FieldEditor::set_cursor(int pos) {
  cursor_ = std::clamp(pos, 0, static_cast<int>(text_.size()));
  keep_cursor_visible();
}

void FieldEditor::keep_cursor_visible() {
  // A field that can hold no more than it shows never scrolls; one that can
  // keeps a column for the cursor behind the last character.
  if (max_ <= shown_) {
    first_ = 0;
    return;
  }
  if (cursor_ < first_) first_ = cursor_;
  // With 18 characters, 10 columns and the cursor at 18, first_ becomes 9: nine characters show
  // and the tenth column is left for the cursor.
  if (cursor_ >= first_ + shown_) first_ = cursor_ - shown_ + 1;
  first_ = std::max(0, first_);
}

FieldEditor::Outcome FieldEditor::handle(const InputEvent& e) {
  const int size = static_cast<int>(text_.size());
  switch (e.key) {
    case Key::Left:
      if (cursor_ > 0) --cursor_;
      break;
    case Key::Right:
      if (cursor_ < size) ++cursor_;
      break;
    case Key::Home: cursor_ = 0; break;
    case Key::End: cursor_ = size; break;
    case Key::Insert: insert_ = !insert_; break;
    case Key::Backspace:
      if (cursor_ == 0) return Outcome::Moved;  // nothing to remove: no beep either
      text_.erase(static_cast<std::size_t>(cursor_ - 1), 1);
      --cursor_;
      // The whole text is converted again because a removal can put another letter at the start of
      // a word.
      text_ = apply_case(text_, rule_);
      keep_cursor_visible();
      return Outcome::Changed;
    case Key::Delete:
      if (cursor_ >= size) return Outcome::Moved;
      text_.erase(static_cast<std::size_t>(cursor_), 1);
      text_ = apply_case(text_, rule_);
      keep_cursor_visible();
      return Outcome::Changed;
    case Key::Char: {
      if (e.ch < 0x20 || (accepts_ && !accepts_(e.ch))) return Outcome::Refused;
      char c = static_cast<char>(e.ch);
      // Overwriting at the end has nothing to replace, so it grows the text and the length limit
      // applies as for an insertion.
      if (insert_ || cursor_ >= size) {
        if (size >= max_) return Outcome::Refused;
        text_.insert(static_cast<std::size_t>(cursor_), 1, c);
      } else {
        text_[static_cast<std::size_t>(cursor_)] = c;
      }
      ++cursor_;
      text_ = apply_case(text_, rule_);
      keep_cursor_visible();
      return Outcome::Changed;
    }
    default: return Outcome::NotMine;
  }
  // Keys that only move the cursor or switch the mode end here, and report Moved even when the
  // cursor was already at the edge.
  keep_cursor_visible();
  return Outcome::Moved;
}

int FieldEditor::draw(Window& w, int col, int row, std::uint8_t attr) {
  keep_cursor_visible();
  std::string visible = text_.substr(std::min(text_.size(), static_cast<std::size_t>(first_)),
                                     static_cast<std::size_t>(shown_));
  // The blanks wipe what a longer text left on the screen.
  visible.resize(static_cast<std::size_t>(shown_), ' ');
  w.write(col, row, attr, visible);
  // In a full field that never scrolls, the cursor position lies one past the last column; 5 of 5
  // is drawn on the fifth column.
  return col + std::min(cursor_ - first_, shown_ - 1);
}

}  // namespace ondrix::screen
