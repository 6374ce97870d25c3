#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "screen/hot_label.h"
#include "screen/screen.h"

namespace ondrix::screen {

// A pop-up menu of items with hot keys ("~A~dd"), in a titled window centred
// on the screen. run() returns the chosen item's number (from 1), or 0 when
// the user leaves with Esc (or a Stop comes); the screen beneath comes back either way.
class Menu {
 public:
  Menu(Screen& screen, std::string title, const std::vector<std::string>& marked_items);

  // Up/Down move with wrap, Home/End, Enter chooses, Alt+letter chooses that
  // item, a click on an item chooses it.
  int run();

 private:
  void draw_items(Window& w) const;
  int item_at(const Window& w, int col, int row) const;

  Screen& screen_;
  std::string title_;
  std::vector<HotLabel> items_;
  int highlight_ = 0;  // 0-based
};

}  // namespace ondrix::screen
