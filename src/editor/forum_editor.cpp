#include "editor/forum_editor.h"

#include <vector>

#include "config/forum_file.h"
#include "editor/forum_form.h"
#include "editor/forum_pickers.h"
#include "screen/menu.h"
#include "screen/message_box.h"

namespace ondrix::editor {

namespace {

enum Choice { kNone = 0, kAdd = 1, kDelete = 2, kEdit = 3, kExit = 4, kQuit = 5 };

int choose(screen::Screen& screen) {
  screen::Menu menu(screen, "Menu",
                    {"~A~dd a Forum", "~D~elete a Forum", "~E~dit a Forum", "E~x~it (Save chages)",
                     "~Q~uit (Loose chages)"});
  return menu.run();
}

// Long texts (an error naming a path) broken into lines that fit a box.
std::vector<std::string> wrap(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size(); at += width) lines.push_back(" " + text.substr(at, width) + " ");
  return lines;
}

// The old file stays as it was when the save fails; the user may retry or Quit.
bool save(screen::Screen& screen, config::ForumLists& lists, const std::string& dat_path) {
  lists.rebuild_names();
  const Result<void> saved = config::save_forum_file(dat_path, lists);
  if (saved) return true;
  screen::MessageBoxSpec box;
  box.title = " Save Failed ";
  box.lines = {"", " The forums could not be saved: "};
  for (const std::string& l : wrap(saved.error(), 66)) box.lines.push_back(l);
  box.lines.push_back(" ONDRIX.DAT was left as it was. ");
  box.lines.push_back("");
  show_message_box(screen, box);
  return false;
}

}  // namespace

void run_editor(screen::Screen& screen, config::ForumLists& lists, config::ForumRecord& current,
                const std::string& dat_path) {
  for (;;) {
    switch (choose(screen)) {
      case kAdd:
        // A cancelled form adds nothing; a failed append leaves both lists as they were.
        current = config::ForumRecord();
        if (edit_forum(screen, current, " Input New Area ")) lists.append(current);
        break;
      case kDelete:
        delete_forums(screen, lists);
        break;
      case kEdit:
        edit_forums(screen, lists, current);
        break;
      case kExit:
        if (save(screen, lists, dat_path)) return;
        break;
      case kQuit:
        return;
      default:
        break;
    }
  }
}

}  // namespace ondrix::editor
