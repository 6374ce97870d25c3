#pragma once
#include "config/forum_lists.h"
#include "config/forum_record.h"
#include "screen/screen.h"

namespace ondrix::editor {

// The edit picker: every tagged forum goes through the entry form in turn
// and moves to the end of the list (A..E, edit B and D -> A, C, E, B, D).
// A forum whose edited copy could not be appended keeps its place unchanged.
void edit_forums(screen::Screen& screen, config::ForumLists& lists, config::ForumRecord& current);

// The delete picker: every tagged forum is removed, without a question.
void delete_forums(screen::Screen& screen, config::ForumLists& lists);

}  // namespace ondrix::editor
