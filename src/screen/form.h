#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/field_editor.h"
#include "screen/hot_label.h"
#include "screen/window.h"

namespace ondrix::screen {

enum class ButtonRole : std::uint8_t { Finish, Cancel, Help };
enum class FormEnd : std::uint8_t { Finished, Cancelled };

// One check item of a group box. `value` is the byte it was loaded from:
// any value but 0 shows it on, and it stays as it was until toggled
// (a toggle gives 1 or 0).
struct CheckSpec {
  std::string label;  // "~D~elete Imported msgs"
  int col = 1, row = 1;
  std::uint8_t value = 0;
};

// A modal input form in a window. Items are added in focus order and are
// identified by the number add_* returns. Positions are interior-relative;
// a field's label ends one column before the field.
//
// Keys: Tab / Shift+Tab move with wrap; Alt+letter goes to the first item
// bearing that letter (a button is pressed at once, a check item toggled);
// F10 finishes, Esc (or Stop) cancels, F1 asks the help hook about the focused item;
// Enter presses a button, goes on from a group box, stays in a field.
// A number outside its range cannot be left except by cancelling.
class Form {
 public:
  Form(Screen& screen, WindowSpec spec);

  int add_text(std::string_view label, int col, int row, int shown, int max_length, CaseRule rule,
               std::string_view initial);
  int add_number(std::string_view label, int col, int row, int width, long min, long max, long initial);
  // The frame of the box is x1,y1 to x2,y2 (interior-relative, inclusive).
  int add_check_group(std::string title, int x1, int y1, int x2, int y2, std::vector<CheckSpec> checks);
  int add_button(std::string_view label, int col, int row, ButtonRole role);
  // A line of text centred on a row of the window, drawn with the form.
  void add_caption(int row, std::uint8_t attr, std::string text);
  void on_help(std::function<void(int item)> hook) { help_ = std::move(hook); }

  FormEnd run();

  std::string text(int item) const;
  long number(int item) const;
  std::uint8_t check(int item, std::size_t which = 0) const;
  int focus() const { return focus_; }

 private:
  enum class Kind : std::uint8_t { Text, Number, Group, Button };
  struct Check {
    HotLabel label;
    int col, row;
    std::uint8_t value;
  };
  struct Item {
    Kind kind = Kind::Text;
    HotLabel label;
    int col = 1, row = 1;
    std::optional<FieldEditor> editor;
    long min = 0, max = 0;
    std::string group_title;
    int x2 = 0, y2 = 0;  // group frame corner (col,row is the other)
    std::vector<Check> checks;
    std::size_t current = 0;
    ButtonRole role = ButtonRole::Finish;
  };
  struct Caption {
    int row;
    std::uint8_t attr;
    std::string text;
  };
  enum class Step : std::uint8_t { Continue, Finish, Cancel };

  Item& add_item(Kind kind, std::string_view label, int col, int row);
  void draw(Window& w);
  void draw_item(Window& w, int index);
  // Leaves a number field only with a value in range (normalised); false after the message.
  bool can_leave();
  bool move_focus(int to);
  Step press(int button, bool by_hot_key);
  Step handle(Window& w, const InputEvent& e);
  Step handle_click(Window& w, const InputEvent& e);
  int hot_item(const InputEvent& e, std::size_t& check) const;
  void show_help(int item);
  std::optional<long> parsed(const Item& item) const;

  Screen& screen_;
  WindowSpec spec_;
  std::vector<Item> items_;
  std::vector<Caption> captions_;
  std::function<void(int)> help_;
  int focus_ = 0;
};

}  // namespace ondrix::screen
