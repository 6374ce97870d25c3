#include "editor/forum_pickers.h"

#include <string>
#include <vector>

#include "editor/forum_form.h"
#include "screen/kit_style.h"
#include "screen/pick_list.h"

namespace ondrix::editor {

namespace {

constexpr int kKeyLineRow = 23;

// Runs the pick list over the forum names; false when aborted.
bool pick(screen::Screen& screen, const config::ForumLists& lists, const char* title, std::vector<bool>& tagged) {
  screen.write_centred(kKeyLineRow, 0x0F, " Press F10 when done or <ESC> to abort ");
  const screen::WindowSpec spec{.x1 = 19, .y1 = 10, .x2 = 61, .y2 = 20,
                                .border = screen::BorderStyle::Double,
                                .title = title,
                                .colours = {screen::kit::kPickFrame, screen::kit::kPickEntry, screen::kit::kPickTitle,
                                            screen::kit::kCloseMark},
                                .close_mark = true};
  screen::PickList list(screen, spec, lists.names(), 20, true);
  bool confirmed = list.run() == screen::PickEnd::Confirmed;
  tagged.assign(lists.count(), false);
  for (std::size_t i = 1; i <= lists.count(); ++i) tagged[i - 1] = confirmed && list.tagged(i);
  return confirmed;
}

// Names rebuilt from the records, and the main screen's pattern back on row 23.
void finish(screen::Screen& screen, config::ForumLists& lists) {
  lists.rebuild_names();
  screen.fill(10, kKeyLineRow, 70, kKeyLineRow, 178, 0x01);
}

}  // namespace

void edit_forums(screen::Screen& screen, config::ForumLists& lists, config::ForumRecord& current) {
  std::vector<bool> tagged;
  if (pick(screen, lists, "Select Forum to Edit", tagged)) {
    const std::size_t n = tagged.size();
    // The edited copy is appended before the old one goes; a failed append
    // keeps the old entry so no forum is lost.
    std::vector<bool> moved(n, false);
    for (std::size_t i = 1; i <= n && !screen.stop_asked(); ++i) {
      if (!tagged[i - 1]) continue;
      current = lists.record(i);
      edit_forum(screen, current, " Edit a Forum ");
      moved[i - 1] = lists.append_record(current);
    }
    for (std::size_t i = n; i >= 1; --i)
      if (moved[i - 1]) lists.delete_record(i);
  }
  finish(screen, lists);
}

void delete_forums(screen::Screen& screen, config::ForumLists& lists) {
  std::vector<bool> tagged;
  if (pick(screen, lists, "Select Forum to Delete", tagged)) {
    for (std::size_t i = tagged.size(); i >= 1; --i)
      if (tagged[i - 1]) lists.delete_record(i);
  }
  finish(screen, lists);
}

}  // namespace ondrix::editor
