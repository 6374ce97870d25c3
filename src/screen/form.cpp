/*
 * Runs a modal form: draw everything, wait for one event, let it change the items or the focus,
 * and repeat until a step says finish or cancel. Items live in one vector, and their index is at
 * once the focus order, the number handed to the caller and the value of focus_. Focus changes go
 * through move_focus(), which holds the user in a number field until its value is acceptable.
 * Values are edited in place and read through the getters after run() returns; cancelling does not
 * restore them.
 */
#include "screen/form.h"

#include <algorithm>
#include <charconv>

#include "platform/ascii.h"

#include "screen/kit_style.h"
#include "screen/message_box.h"

namespace ondrix::screen {

namespace {
bool is_digit(std::uint8_t c) { return platform::ascii::is_digit(static_cast<char>(c)); }
}  // namespace

Form::Form(Screen& screen, WindowSpec spec) : screen_(screen), spec_(std::move(spec)) {}

// The reference is good only until the next item is added, since the vector may then move its
// items.
Form::Item& Form::add_item(Kind kind, std::string_view label, int col, int row) {
  Item& item = items_.emplace_back();
  item.kind = kind;
  item.label = HotLabel::parse(label);
  item.col = col;
  item.row = row;
  return item;
}

int Form::add_text(std::string_view label, int col, int row, int shown, int max_length, CaseRule rule,
                   std::string_view initial) {
  add_item(Kind::Text, label, col, row).editor.emplace(std::string(initial), shown, max_length, rule);
  return static_cast<int>(items_.size()) - 1;
}

// The width is also the length limit, so a number field never scrolls. The range is checked when
// the field is left, not while typing; the filter only admits digits, and a minus when `min` is
// below 0.
int Form::add_number(std::string_view label, int col, int row, int width, long min, long max, long initial) {
  Item& item = add_item(Kind::Number, label, col, row);
  item.min = min;
  item.max = max;
  bool negative_allowed = min < 0;
  item.editor.emplace(std::to_string(initial), width, width, CaseRule::AsTyped,
                      [negative_allowed](std::uint8_t c) { return is_digit(c) || (negative_allowed && c == '-'); });
  return static_cast<int>(items_.size()) - 1;
}

// The group's own label stays empty, because the Alt letters belong to its checks.
int Form::add_check_group(std::string title, int x1, int y1, int x2, int y2, std::vector<CheckSpec> checks) {
  Item item;
  item.kind = Kind::Group;
  item.label = HotLabel{};
  item.col = x1;
  item.row = y1;
  item.x2 = x2;
  item.y2 = y2;
  item.group_title = std::move(title);
  for (CheckSpec& c : checks) item.checks.push_back(Check{HotLabel::parse(c.label), c.col, c.row, c.value});
  items_.push_back(std::move(item));
  return static_cast<int>(items_.size()) - 1;
}

int Form::add_button(std::string_view label, int col, int row, ButtonRole role) {
  add_item(Kind::Button, label, col, row).role = role;
  return static_cast<int>(items_.size()) - 1;
}

void Form::add_caption(int row, std::uint8_t attr, std::string text) {
  captions_.push_back(Caption{row, attr, std::move(text)});
}

// Throws std::out_of_range for an unknown number; the item must be a text or number field, as the
// others have no editor.
std::string Form::text(int item) const { return items_.at(static_cast<std::size_t>(item)).editor->text(); }

std::optional<long> Form::parsed(const Item& item) const {
  const std::string& t = item.editor->text();
  if (t.empty()) return 0;  // an emptied number field stands for 0
  long value = 0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
  // The whole text must be used up: "1-2" parses as 1 but leaves "-2" behind and is rejected, as
  // is a number too large for long.
  if (error != std::errc() || end != t.data() + t.size()) return std::nullopt;
  if (value < item.min || value > item.max) return std::nullopt;
  return value;
}

// Text that is not a number in range gives the minimum, which can happen when the form was
// cancelled in the middle of an entry.
long Form::number(int item) const {
  const Item& it = items_.at(static_cast<std::size_t>(item));
  std::optional<long> v = parsed(it);
  return v ? *v : it.min;
}

std::uint8_t Form::check(int item, std::size_t which) const {
  return items_.at(static_cast<std::size_t>(item)).checks.at(which).value;
}

void Form::draw_item(Window& w, int index) {
  Item& it = items_[static_cast<std::size_t>(index)];
  bool focused = index == focus_;
  switch (it.kind) {
    case Kind::Text:
    case Kind::Number: {
      // One column stays blank between label and field: for a field at 20, a label 6 wide covers
      // 13 to 18.
      it.label.draw(w, it.col - it.label.width() - 1, it.row, kit::kLabel, kit::kLabelHot);
      int cursor_col = it.editor->draw(w, it.col, it.row, focused ? kit::kFieldFocused : kit::kField);
      if (focused) {
        w.set_cursor(cursor_col, it.row);
        screen_.set_cursor_shape(it.editor->insert_mode() ? CursorShape::Underline : CursorShape::Block);
      }
      break;
    }
    case Kind::Group: {
      // frame() takes screen cells while the items are interior-relative. With a border and x1 =
      // 10, ox is 10 and interior column 1 lands on 11; without a border ox is 9 and it lands on
      // 10.
      int ox = spec_.x1 + (spec_.border == BorderStyle::None ? 0 : 1) - 1;
      int oy = spec_.y1 + (spec_.border == BorderStyle::None ? 0 : 1) - 1;
      screen_.frame(ox + it.col, oy + it.row, ox + it.x2, oy + it.y2, kit::kLabel, BorderStyle::Single);
      if (!it.group_title.empty()) w.write(it.col + 2, it.row, kit::kLabel, " " + it.group_title + " ");
      for (std::size_t i = 0; i < it.checks.size(); ++i) {
        const Check& c = it.checks[i];
        bool bar = focused && i == it.current;
        std::uint8_t a = bar ? kit::kCheckFocused : kit::kCheck;
        w.write(c.col, c.row, a, c.value != 0 ? "[X] " : "[ ] ");
        // The mark is four characters wide, so the label starts four columns further on.
        c.label.draw(w, c.col + 4, c.row, a, kit::kLabelHot);
        if (bar) {
          w.set_cursor(c.col + 1, c.row);
          screen_.set_cursor_shape(CursorShape::Hidden);
        }
      }
      break;
    }
    case Kind::Button:
      it.label.draw(w, it.col, it.row, focused ? kit::kButtonFocused : kit::kButton,
                    focused ? kit::kButtonFocusedHot : kit::kButtonHot);
      if (focused) {
        w.set_cursor(it.col, it.row);
        screen_.set_cursor_shape(CursorShape::Hidden);
      }
      break;
  }
}

void Form::draw(Window& w) {
  for (const Caption& c : captions_) w.write_centred(c.row, c.attr, c.text);
  for (int i = 0; i < static_cast<int>(items_.size()); ++i)
    if (i != focus_) draw_item(w, i);
  if (focus_ >= 0 && focus_ < static_cast<int>(items_.size())) draw_item(w, focus_);  // last: it owns the cursor
}

// Items other than number fields can be left at once. A valid number is written back in plain
// form, so "007" becomes "7".
bool Form::can_leave() {
  Item& it = items_[static_cast<std::size_t>(focus_)];
  if (it.kind != Kind::Number) return true;
  std::optional<long> v = parsed(it);
  if (!v) {
    show_message_box(screen_, invalid_number_box(it.min, it.max));
    return false;
  }
  it.editor->set_text(std::to_string(*v));
  return true;
}

// Returns false, with the focus unchanged, when the current number field refuses to be left.
// Moving to the item that already has the focus succeeds without that check.
bool Form::move_focus(int to) {
  if (to == focus_) return true;
  if (!can_leave()) return false;
  focus_ = to;
  Item& it = items_[static_cast<std::size_t>(focus_)];
  // The cursor goes to the end on arrival, so typing continues the text.
  if (it.editor) it.editor->set_cursor(static_cast<int>(it.editor->text().size()));
  return true;
}

void Form::show_help(int item) {
  if (help_) help_(item);
}

Form::Step Form::press(int button, bool by_hot_key) {
  const Item& b = items_[static_cast<std::size_t>(button)];
  switch (b.role) {
    // Cancel skips the number check, so a bad entry cannot trap the user in the form.
    case ButtonRole::Cancel: return Step::Cancel;
    case ButtonRole::Finish:
      // Moving the focus to the button first makes a number field being left prove its value; if
      // it fails, the form stays open.
      if (!move_focus(button)) return Step::Continue;
      return Step::Finish;
    case ButtonRole::Help:
      // Pressed from elsewhere it explains the item being worked on; reached
      // with Tab it explains itself.
      show_help(by_hot_key ? focus_ : button);
      return Step::Continue;
  }
  return Step::Continue;
}

// Returns the first item in focus order with the letter, or -1. `check` is written only when the
// match is inside a group.
int Form::hot_item(const InputEvent& e, std::size_t& check) const {
  if (e.key != Key::Alt) return -1;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const Item& it = items_[i];
    if (it.kind == Kind::Group) {
      for (std::size_t c = 0; c < it.checks.size(); ++c)
        if (it.checks[c].label.matches_alt(e)) {
          check = c;
          return static_cast<int>(i);
        }
    } else if (it.label.matches_alt(e)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

Form::Step Form::handle_click(Window& w, const InputEvent& e) {
  if (w.close_mark_at(e.col, e.row)) return Step::Cancel;
  int col = 0, row = 0;
  if (!w.to_interior(e.col, e.row, col, row)) return Step::Continue;
  for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
    Item& it = items_[static_cast<std::size_t>(i)];
    switch (it.kind) {
      case Kind::Text:
      case Kind::Number:
        // The label and the blank behind it count as part of the field: with the field at 20,
        // label width 6 and 10 columns shown, columns 13 to 29 hit it.
        if (row == it.row && col >= it.col - it.label.width() - 1 && col < it.col + it.editor->shown()) {
          if (!move_focus(i)) return Step::Continue;
          // A click on the label only moves the focus, without placing the cursor under the mouse.
          if (col >= it.col) it.editor->click_at(col - it.col);
          return Step::Continue;
        }
        break;
      case Kind::Group:
        if (row >= it.row && row <= it.y2 && col >= it.col && col <= it.x2) {
          if (!move_focus(i)) return Step::Continue;
          for (std::size_t c = 0; c < it.checks.size(); ++c)
            if (it.checks[c].row == row && col >= it.checks[c].col) {
              it.current = c;
              it.checks[c].value = it.checks[c].value != 0 ? 0 : 1;
            }
          return Step::Continue;
        }
        break;
      case Kind::Button:
        // A click counts like a hot key, so a Help button explains the item in focus and not
        // itself.
        if (row == it.row && col >= it.col && col < it.col + it.label.width()) return press(i, true);
        break;
    }
  }
  return Step::Continue;
}

// Needs at least one item, since it indexes by focus_ and takes remainders by n. Keys for the
// whole form are dealt with first; what is left goes to the focused item.
Form::Step Form::handle(Window& w, const InputEvent& e) {
  const int n = static_cast<int>(items_.size());
  Item& it = items_[static_cast<std::size_t>(focus_)];
  if (e.key == kit::kConfirmKey) return can_leave() ? Step::Finish : Step::Continue;
  if (e.key == kit::kHelpKey) {
    show_help(focus_);
    return Step::Continue;
  }
  switch (e.key) {
    case Key::Esc:
    case Key::Stop: return Step::Cancel;
    case Key::Tab: move_focus((focus_ + 1) % n); return Step::Continue;
    // Adding n - 1 steps back without going negative: from 0 of 4 items, (0 + 3) % 4 = 3. A
    // refused move leaves the focus where it is.
    case Key::ShiftTab: move_focus((focus_ + n - 1) % n); return Step::Continue;
    case Key::MouseClick:
    case Key::MouseDoubleClick: return handle_click(w, e);
    case Key::Alt: {
      std::size_t check = 0;
      int target = hot_item(e, check);
      if (target < 0) return Step::Continue;
      Item& t = items_[static_cast<std::size_t>(target)];
      // Buttons are pressed before any focus change, so Cancel and Help work even while a number
      // field holds a bad value.
      if (t.kind == Kind::Button) return press(target, true);
      if (!move_focus(target)) return Step::Continue;
      if (t.kind == Kind::Group) {
        // The bar moves to the toggled check, so a following Space or arrow key acts from there.
        t.current = check;
        t.checks[check].value = t.checks[check].value != 0 ? 0 : 1;
      }
      return Step::Continue;
    }
    default: break;
  }
  switch (it.kind) {
    case Kind::Text:
    case Kind::Number:
      // A lone 0 stands for "nothing yet": the first digit typed behind it replaces it.
      if (it.kind == Kind::Number && e.key == Key::Char && is_digit(e.ch) && it.editor->text() == "0" &&
          it.editor->cursor() == 1)
        it.editor->set_text("");
      // Only a refused character beeps; keys the editor does not know, such as Enter, are passed
      // over silently.
      if (it.editor->handle(e) == FieldEditor::Outcome::Refused) screen_.short_beep();
      break;
    case Kind::Group:
      if (e.is_char(' ')) {
        Check& c = it.checks[it.current];
        c.value = c.value != 0 ? 0 : 1;
      } else if (e.key == Key::Enter) {
        move_focus((focus_ + 1) % n);
      } else if (e.key == Key::Up && it.current > 0) {
        --it.current;
      } else if (e.key == Key::Down && it.current + 1 < it.checks.size()) {
        ++it.current;
      }
      break;
    case Kind::Button:
      break;
  }
  if (it.kind == Kind::Button && e.key == Key::Enter) return press(focus_, false);
  return Step::Continue;
}

// One window serves the whole run, and everything is redrawn before each read so that the last
// event's effect is visible. focus_ keeps its final value, so focus() still tells afterwards where
// the user was.
FormEnd Form::run() {
  Window w(screen_, spec_);
  w.draw();
  focus_ = 0;
  // An empty form must end here, before handle() would index an item that does not exist.
  if (items_.empty()) return FormEnd::Cancelled;
  for (;;) {
    draw(w);
    Step s = handle(w, screen_.read_event());
    if (s == Step::Finish) return FormEnd::Finished;
    if (s == Step::Cancel) return FormEnd::Cancelled;
  }
}

}  // namespace ondrix::screen
