/*
 * Brings the program from an empty page to its main screen, loading the configuration and the
 * forum list on the way. The title image is shown first, then both files are searched for and
 * read, with a failure noted rather than returned at once. Only after both have been tried does it
 * either show the noted failure and stop or go on, for SET by way of a key press, to the main
 * screen.
 */
#include "app/startup.h"

#include <optional>

#include "app/title_decoder.h"
#include "app/title_image.h"
#include "config/forum_file.h"
#include "platform/ascii.h"
#include "platform/file_search.h"
#include "platform/io_error.h"

namespace ondrix::app {

void draw_main_screen(screen::Screen& screen) {
  // Set before the box is drawn, since the box takes its shadow from the style in force.
  screen.set_shadow_style(screen::ShadowStyle{8, ' ', 2, 1});
  screen.fill(1, 1, screen::kColumns, screen::kRows, 178, 0x01);
  screen.box(10, 2, 70, 4, kMainBoxAttr, screen::BorderStyle::Double, true);
  screen.write_centred(3, kMainBoxAttr, kProductName);
}

StartupResult run_startup(screen::Screen& screen, std::string_view first_argument, std::string_view path_list,
                          config::ForumLists& lists, config::ForumRecord& current) {
  Startup result;
  result.command_word = platform::ascii::upper_case(first_argument);
  lists.clear();

  screen.set_cursor_shape(screen::CursorShape::Hidden);
  screen.clear(kClearAttr);
  decode_screen_image(title_image(), screen.cells().bytes());
  screen.write_centred(kMessageRow, kMessageAttr, "Initializing...");
  screen.refresh();

  // Both files are looked at whatever the first one did; the last failure counts.
  std::optional<StartupError> failure;
  // Each call replaces the failure noted before, so with both files missing the exit code is 2,
  // not 1. The name hides the namespace's own fail(), hence the qualified call further down.
  auto fail = [&](StartupExit exit_code, std::string_view message, std::string detail) {
    failure = StartupError{exit_code, std::string(message), std::move(detail), ""};
  };

  // A directory of the search that fails part-way counts as a file not read.
  try {
    const std::string config_path = platform::find_file(kConfigName, path_list);
    if (config_path.empty())
      fail(kConfigMissing, kConfigMissingMessage, "");
    else
      result.config = config::read_config_file(config_path);
  } catch (const platform::IoError& e) {
    fail(kConfigMissing, kConfigUnreadableMessage, e.what());
  }

  try {
    result.forum_file = platform::find_file(kForumFileName, path_list);
    if (result.forum_file.empty()) {
      fail(kForumFileMissing, kForumFileMissingMessage, "");
      failure->hint = kNewBoardHint;
    } else {
      config::LoadResult loaded = config::load_forum_file(result.forum_file, lists);
      if (loaded.append_failed) fail(kListAppendFailed, kListFailedMessage, "");
      result.forum_file_as_read = std::move(loaded.as_read);
      // The current record starts as the last forum loaded; with an empty forum file it is left as
      // it was.
      if (lists.count() > 0) current = lists.record(lists.count());
    }
  } catch (const platform::IoError& e) {
    // Drops whatever was loaded before the read failed, so no partial list remains.
    lists.clear();
    fail(kForumFileMissing, kForumFileUnreadableMessage, e.what());
  }

  if (failure) {
    screen.write_centred(kMessageRow, kMessageAttr, failure->message);
    screen.flush();
    screen.beep();
    return ondrix::fail(std::move(*failure));
  }

  screen.write_centred(kMessageRow, kPromptAttr, "Press any key to continue...");
  screen.refresh();
  if (result.command_word == "SET") {
    // A resize is not a key press; the page is simply drawn again.
    while (screen.read_event().key == screen::Key::Resize) screen.flush();
    // Leaves before the main screen is drawn.
    if (screen.stop_asked()) return result;  // the caller ends without work or help
  }
  draw_main_screen(screen);
  screen.refresh();
  return result;
}

}  // namespace ondrix::app
