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
  for (std::size_t at = 0; at < text.size(); at += width) {
    // Appended, not " " + ... + " ": gcc 12 -O3 warns falsely of overlap there.
    std::string line(1, ' ');
    line.append(text, at, width);
    line.push_back(' ');
    lines.push_back(std::move(line));
  }
  return lines;
}

// Another program's ONDRIX.DAT is never overwritten: the sysop's forums are
// kept beside it, and Quit then leaves both for the sysop to choose from.
void tell_changed_elsewhere(screen::Screen& screen, const config::ForumLists& lists, const std::string& dat_path) {
  const std::string copy = set_copy_path(dat_path);
  const Result<void> kept = config::save_forum_file(copy, lists);
  screen::MessageBoxSpec box;
  box.title = " Not Saved ";
  box.lines = {"", " ONDRIX.DAT was changed by another program after SET read it, ",
               " so it was not overwritten. "};
  if (kept) {
    box.lines.push_back(" Your forums were written beside it, to: ");
    for (const std::string& l : wrap(copy, 66)) box.lines.push_back(l);
  } else {
    box.lines.push_back(" Your forums could not be kept beside it either: ");
    for (const std::string& l : wrap(kept.error(), 66)) box.lines.push_back(l);
  }
  box.lines.push_back(" Quit leaves both files as they are. ");
  box.lines.push_back("");
  show_message_box(screen, box);
}

// The old file stays as it was when the save fails; the user may retry or Quit.
bool save(screen::Screen& screen, config::ForumLists& lists, const std::string& dat_path,
          std::span<const std::uint8_t> as_read) {
  lists.rebuild_names();
  const auto saved = config::save_forum_file(dat_path, lists, as_read);
  if (saved) return true;
  if (saved.error().changed_elsewhere) {
    tell_changed_elsewhere(screen, lists, dat_path);
    return false;
  }
  screen::MessageBoxSpec box;
  box.title = " Save Failed ";
  box.lines = {"", " The forums could not be saved: "};
  for (const std::string& l : wrap(saved.error().message, 66)) box.lines.push_back(l);
  box.lines.push_back(" ONDRIX.DAT was left as it was. ");
  box.lines.push_back("");
  show_message_box(screen, box);
  return false;
}

}  // namespace

std::string set_copy_path(const std::string& dat_path) { return dat_path + ".SET"; }

void run_editor(screen::Screen& screen, config::ForumLists& lists, config::ForumRecord& current,
                const std::string& dat_path, std::span<const std::uint8_t> as_read) {
  // Asked to stop: as Quit, nothing saved.
  while (!screen.stop_asked()) {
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
        if (save(screen, lists, dat_path, as_read)) return;
        break;
      case kQuit:
        return;
      default:
        break;
    }
  }
}

}  // namespace ondrix::editor
