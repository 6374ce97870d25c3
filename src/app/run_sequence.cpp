/*
 * Turns a command word into work on the forum list and draws the panes that show how far a pass
 * has come. run_command edits for SET, or makes one pass for IN or OUT and two for BOTH, imports
 * first. A pass hands the forums to the steps in list order, then lets the steps end what is still
 * open, and gathers tallies and errors in one RunOutcome. Another word leaves work_done false,
 * which makes shut_down show the help when the caller passes it on.
 */
#include "app/run_sequence.h"

#include <exception>

#include "app/startup.h"
#include "editor/switch_help.h"

namespace ondrix::app {
namespace {

constexpr std::uint8_t kPaneAttr = 0x30;  // black on cyan
constexpr int kPaneTop = 7;
constexpr int kPaneBottom = 23;
constexpr std::size_t kPaneNameWidth = 13;

void draw_pane(screen::Screen& screen, int x1, int x2, int title_col, std::string_view title) {
  screen.box(x1, kPaneTop, x2, kPaneBottom, kPaneAttr, screen::BorderStyle::Double, true);
  screen.write_at(title_col, kPaneTop, kPaneAttr, title);
}

void list_names(screen::Screen& screen, const config::ForumLists& lists, std::size_t first, std::size_t last,
                int col) {
  // Starts on the border and steps down before each write, so names fill rows 8 to 22, 15 at most.
  int row = kPaneTop;
  for (std::size_t j = first; j <= last; ++j) {
    ++row;
    if (row >= kPaneBottom) break;  // further names are not shown
    const std::string& name = lists.name(j);
    screen.write_at(col, row, kPaneAttr, std::string_view(name).substr(0, kPaneNameWidth));
  }
}

enum class Pass { Import, Export };

void count(const exchange::ForumTally& tally, RunOutcome& outcome) {
  outcome.imported += tally.imported;
  outcome.exported += tally.exported;
  // Counts forums, not messages: a tally with 3 failed messages adds one.
  if (tally.failed > 0) ++outcome.failed_forums;
}

void run_pass(screen::Screen& screen, Pass pass, config::ForumLists& lists, config::ForumRecord& current,
              PassSteps& steps, RunOutcome& outcome) {
  const std::size_t n = lists.count();
  for (std::size_t i = 1; i <= n; ++i) {
    // Leaves only the loop; the end step below still runs, so forums already handed over are
    // finished and counted.
    if (steps.stop_requested()) break;
    current = lists.record(i);
    draw_panes(screen, lists, i);
    // Shown when a frame is due; a run that waits for a busy base shows it meanwhile.
    screen.refresh();
    try {
      // The steps return the tallies of forums that have ended by now, which need not include the
      // one just handed in.
      for (const exchange::ForumTally& t :
           pass == Pass::Import ? steps.import_forum(current) : steps.export_forum(current))
        count(t, outcome);
    } catch (const std::exception& e) {
      // Whatever one forum meets, the pass goes on with the next.
      ++outcome.failed_forums;
      outcome.errors.push_back("Forum " + lists.name(i) + ": " + e.what());
    }
  }
  {
    try {
      for (const exchange::ForumTally& t : pass == Pass::Import ? steps.end_imports() : steps.end_exports())
        count(t, outcome);
    } catch (const std::exception& e) {
      // An error here cannot be tied to one forum, so it counts as one failure and its text names
      // none.
      ++outcome.failed_forums;
      outcome.errors.push_back(e.what());
    }
  }
}

}  // namespace

// Indices start at 1, and the current forum is in neither pane: at forum 3 of 5, To Go lists 4 and
// 5, Completed 1 and 2.
void draw_panes(screen::Screen& screen, const config::ForumLists& lists, std::size_t forum_index) {
  draw_pane(screen, 1, 16, 5, " To Go ");
  list_names(screen, lists, forum_index + 1, lists.count(), 3);
  draw_pane(screen, 63, 79, 66, " Completed ");
  // With index 0 the unsigned subtraction would wrap round and list names beyond the end.
  if (forum_index > 1) list_names(screen, lists, 1, forum_index - 1, 65);
}

RunOutcome run_command(screen::Screen& screen, std::string_view command_word, config::ForumLists& lists,
                       config::ForumRecord& current, PassSteps& steps) {
  RunOutcome outcome;
  if (command_word == "SET") {
    outcome.work_done = true;
    steps.edit_forums(lists, current);
  }
  if (command_word == "IN" || command_word == "BOTH") {
    outcome.work_done = true;
    run_pass(screen, Pass::Import, lists, current, steps, outcome);
  }
  if (command_word == "OUT" || command_word == "BOTH") {
    outcome.work_done = true;
    run_pass(screen, Pass::Export, lists, current, steps, outcome);
  }
  return outcome;
}

void shut_down(screen::Screen& screen, bool work_done) {
  // The last forum's final counts get their frame before the page goes.
  screen.show_held();
  screen.clear(kClearAttr);
  if (!work_done) editor::show_switch_help(screen);
  screen.set_cursor_shape(screen::CursorShape::Underline);
  screen.flush();
}

}  // namespace ondrix::app
