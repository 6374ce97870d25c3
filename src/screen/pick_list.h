#pragma once
#include <string>
#include <vector>

#include "screen/window.h"

namespace ondrix::screen {

enum class PickEnd : std::uint8_t { Confirmed, Aborted };

// A pick list over strings in a window: entries in columns `column_width`
// wide, as many to a column as the window has rows, top to bottom then
// left to right, scrolling a column at a time. With tagging each entry
// shows a tag mark and a blank before its text.
//
// Keys: Up/Down/Left/Right/Home/End/PgUp/PgDn move; Space and Enter toggle
// the tag and move down; Alt+T tags all, Alt+U untags all; a click
// highlights and toggles, a double click toggles once more and confirms;
// F10 confirms; Esc, Stop or a click on the close mark aborts.
class PickList {
 public:
  PickList(Screen& screen, WindowSpec spec, std::vector<std::string> entries, int column_width, bool tagging);

  PickEnd run();
  bool tagged(std::size_t i) const { return tags_.at(i - 1); }  // 1-based, as the lists
  std::size_t highlight() const { return highlight_ + 1; }

 private:
  void draw(Window& w);
  void move_to(std::size_t i, int rows, int columns);
  int entry_at(const Window& w, int col, int row, int rows, int columns) const;

  Screen& screen_;
  WindowSpec spec_;
  std::vector<std::string> entries_;
  std::vector<bool> tags_;
  int column_width_;
  bool tagging_;
  std::size_t highlight_ = 0;
  std::size_t first_column_ = 0;  // leftmost column shown
};

}  // namespace ondrix::screen
