#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/forum_lists.h"
#include "config/forum_record.h"
#include "runs/transfer_progress.h"
#include "screen/screen.h"

namespace ondrix::app {

// What the run sequence does with one forum or with the forum list; the
// program plugs in the real runs and the editor, tests a recorder.
class PassSteps {
 public:
  virtual ~PassSteps() = default;
  // Each pass may hold forums to flush them together: each call returns
  // the tallies of the forums that ended with it, in list order, and
  // end_imports() or end_exports() those still held.
  virtual std::vector<exchange::ForumTally> import_forum(const config::ForumRecord& forum) = 0;
  virtual std::vector<exchange::ForumTally> end_imports() { return {}; }
  virtual std::vector<exchange::ForumTally> export_forum(const config::ForumRecord& forum) = 0;
  virtual std::vector<exchange::ForumTally> end_exports() { return {}; }
  virtual void edit_forums(config::ForumLists& lists, config::ForumRecord& current) = 0;
  // True once the program is asked to stop: no further forum is begun.
  virtual bool stop_requested() { return false; }
};

struct RunOutcome {
  bool work_done = false;            // the command word was one of the four
  std::uint32_t failed_forums = 0;   // forum runs that reported a failure
  std::uint32_t imported = 0;
  std::uint32_t exported = 0;
  std::vector<std::string> errors;   // what a step threw; the pass went on
};

// SET runs the editor; IN and BOTH the import pass, OUT and BOTH then the
// export pass, each over every forum in list order with the panes redrawn
// before each forum. The word must already be upper case.
RunOutcome run_command(screen::Screen& screen, std::string_view command_word, config::ForumLists& lists,
                       config::ForumRecord& current, PassSteps& steps);

// The To Go pane (forums after `forum_index`) and the Completed pane
// (forums before it), 15 names at most each, cut to 13 characters.
void draw_panes(screen::Screen& screen, const config::ForumLists& lists, std::size_t forum_index);

// Clears the page, shows the help screen when no known word was given, and
// gives the cursor its normal shape back.
void shut_down(screen::Screen& screen, bool work_done);

}  // namespace ondrix::app
