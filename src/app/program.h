#pragma once
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/run_sequence.h"
#include "runs/transfer_progress.h"
#include "screen/screen.h"

namespace ondrix::app {

// Exit codes beyond start-up's 1, 2 and 3.
inline constexpr int kExitForumFailed = 4;     // some forum's run reported a failure
inline constexpr int kExitNeedsTerminal = 5;   // SET without a terminal
inline constexpr int kExitSettings = 6;        // the settings file is wrong; nothing was touched
// Anything else that stopped the program: the terminal lost, memory gone.
inline constexpr int kExitUnexpected = 7;

struct SessionResult {
  int exit_code = 0;
  bool help_shown = false;
  std::string startup_message;  // set when start-up failed
  std::string startup_detail;
  std::string startup_hint;     // what to do about it, for the error stream
  std::string log_failure;      // the log file could not be written
  RunOutcome outcome;
};

// Start-up, the command, shut-down, on whatever screen and progress the
// caller chose: the runs report to `progress`, the editor draws on `screen`.
SessionResult run_session(screen::Screen& screen, std::string_view first_argument, std::string_view path_list,
                          exchange::TransferProgress& progress);

// The whole program: full screen when standard input and output are a
// terminal, otherwise plain lines on `out` and errors on `err`.
int run_program(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ondrix::app
