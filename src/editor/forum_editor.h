#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "config/forum_lists.h"
#include "config/forum_record.h"
#include "screen/screen.h"

namespace ondrix::editor {

// The SET editor: the forum list menu, until the user chooses Exit (the
// lists are saved to `dat_path`) or Quit (nothing is written). `as_read` is
// what start-up read of `dat_path`: when another program has changed the
// file since, Exit does not overwrite it; the forums go beside it (the name
// and ".SET") and the menu comes back, so Quit leaves both.
void run_editor(screen::Screen& screen, config::ForumLists& lists, config::ForumRecord& current,
                const std::string& dat_path, std::span<const std::uint8_t> as_read);

// Where Exit puts the forums when the file was changed by another program.
std::string set_copy_path(const std::string& dat_path);

}  // namespace ondrix::editor
