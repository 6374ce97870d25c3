#pragma once
#include <string>

#include "config/forum_lists.h"
#include "config/forum_record.h"
#include "screen/screen.h"

namespace ondrix::editor {

// The SET editor: the forum list menu, until the user chooses Exit (the
// lists are saved to `dat_path`) or Quit (nothing is written).
void run_editor(screen::Screen& screen, config::ForumLists& lists, config::ForumRecord& current,
                const std::string& dat_path);

}  // namespace ondrix::editor
