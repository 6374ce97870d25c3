#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "config/forum_record.h"
#include "screen/screen.h"

namespace ondrix::editor {

// The form's items in focus order (the form's item numbers).
enum FormItem : int {
  kFidoName, kMsgFile, kOriginLine, kPathToQbox, kPathToFido, kOptions,
  kOriginNet, kOriginNode, kDestinationNet, kDestinationNode, kOkButton, kCancelButton, kHelpButton,
};

// Shows the forum entry form over `record` under `title`. OK (or F10)
// stores the fields into the record; Cancel, Esc or the close mark store
// nothing. Either way both paths end with a backslash afterwards.
// Returns true when the user finished with OK.
bool edit_forum(screen::Screen& screen, config::ForumRecord& record, std::string_view title);

// The lines of the help pane of one item (without the empty first and last lines).
const std::vector<std::string>& help_lines(int item);
// Opens the help pane of one item; an item without help opens none.
void show_help(screen::Screen& screen, int item);

// Appends a backslash to a path that does not end with one ("" -> "\").
std::string with_backslash(std::string path);

}  // namespace ondrix::editor
