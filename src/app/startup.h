#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_values.h"
#include "config/forum_lists.h"
#include "config/forum_record.h"
#include "ondrix_version.h"
#include "platform/result.h"
#include "screen/screen.h"

namespace ondrix::app {

// Why start-up stopped, as the program's exit code.
enum StartupExit : int {
  kConfigMissing = 1,    // ONDRIX.CFG not found (or found but unreadable)
  kForumFileMissing = 2, // ONDRIX.DAT not found (or found but unreadable)
  kListAppendFailed = 3, // memory ran out for a forum list entry
};

inline constexpr std::string_view kProductName = "Ondrix " ONDRIX_SHORT_VERSION;
inline constexpr std::string_view kConfigName = "ONDRIX.CFG";
inline constexpr std::string_view kForumFileName = "ONDRIX.DAT";

// The row-23 messages, exactly as sysops have always seen them.
inline constexpr std::string_view kConfigMissingMessage = "ERROR : Cant't find ONDRIX.CFG.   Aborting...";
inline constexpr std::string_view kForumFileMissingMessage = "ERROR : Cant't find ONDRIX.DAT.   Aborting...";
inline constexpr std::string_view kListFailedMessage =
    "ERROR : Could not load configuration informaition.  Aborting...";
// A file that is there but cannot be read must not pass for an empty one.
inline constexpr std::string_view kConfigUnreadableMessage = "ERROR : Cant't read ONDRIX.CFG.   Aborting...";
inline constexpr std::string_view kForumFileUnreadableMessage = "ERROR : Cant't read ONDRIX.DAT.   Aborting...";

// A new board has no ONDRIX.DAT yet: SET makes its forums, but needs the
// file. One line of a terminal, with "ondrix: " before it.
inline constexpr std::string_view kNewBoardHint =
    "for a new board, make an empty one (: > ONDRIX.DAT) and run ondrix SET";

inline constexpr std::uint8_t kMessageAttr = 0x0C;   // light red on black
inline constexpr std::uint8_t kPromptAttr = 0x0D;    // light magenta on black
inline constexpr std::uint8_t kClearAttr = 0x0F;     // white on black
inline constexpr std::uint8_t kMainBoxAttr = 0x1F;   // white on blue
inline constexpr int kMessageRow = 23;

// What a start-up that went through found.
struct Startup {
  std::string command_word;  // first argument, upper-cased
  config::ConfigValues config;
  std::string forum_file;    // ONDRIX.DAT as found, for the editor's save
  std::vector<std::uint8_t> forum_file_as_read;  // its bytes, so the save sees a change by another program
};

// A start-up that stopped.
struct StartupError {
  StartupExit exit_code;
  std::string message;  // the row-23 message
  std::string detail;   // why a found file could not be read, for the error stream
  std::string hint;     // what to do about it, for the error stream
};

using StartupResult = Result<Startup, StartupError>;

// Clears the page, shows the title image, finds and reads ONDRIX.CFG and
// ONDRIX.DAT (current directory, then `path_list`), fills `lists`, and
// either shows the failure on row 23 with the beep or draws the main screen.
// For SET it waits for a key before the main screen; asked to stop there,
// it returns at once, with screen.stop_asked().
StartupResult run_startup(screen::Screen& screen, std::string_view first_argument, std::string_view path_list,
                          config::ForumLists& lists, config::ForumRecord& current);

// The blue shaded background with the product box, and the shadow style every
// later box uses.
void draw_main_screen(screen::Screen& screen);

}  // namespace ondrix::app
