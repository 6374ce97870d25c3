/*
 * Checks the order of forum runs, the tallies summed from them, the two panes and the closing
 * screen, all on an in-memory screen. A recorder takes the place of the real passes: each forum
 * call logs its kind and area and copies the page as it stands, so one run_command() yields both
 * the order of the steps and what was drawn before each. The recorder keeps references to the
 * screen and the current record, so a test must hand those same objects to run_command().
 */
#include "app/run_sequence.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "testing/recording_backend.h"

namespace ondrix::app {
namespace {

// Records every step with the page as it stood when the step began.
class RecordingSteps : public PassSteps {
 public:
  RecordingSteps(screen::Screen& screen, const config::ForumRecord& current) : screen_(screen), current_(current) {}

  std::vector<exchange::ForumTally> import_forum(const config::ForumRecord& forum) override {
    return {step("I", forum)};
  }
  std::vector<exchange::ForumTally> export_forum(const config::ForumRecord& forum) override {
    exchange::ForumTally t = step("E", forum);
    // With hold_exports set, the tally is kept back and the call returns none, so its counts can
    // reach the outcome only through end_exports().
    if (!hold_exports) return {t};
    held_.push_back(t);
    return {};
  }
  std::vector<exchange::ForumTally> end_exports() override {
    ++exports_ended;
    // Moving the vector out leaves held_ empty, so a second call would hand back nothing rather
    // than count the same forums twice.
    return std::move(held_);
  }
  // A negative limit never asks for a stop. With a limit of 2 the answer turns true once two calls
  // are logged, so a pass over three forums begins F01 and F02 but not F03.
  bool stop_requested() override { return stop_after_calls >= 0 && calls.size() >= static_cast<std::size_t>(stop_after_calls); }
  void edit_forums(config::ForumLists&, config::ForumRecord&) override { calls.push_back("SET"); }

  std::vector<std::string> calls;
  std::vector<screen::CellBuffer> pages;
  std::string fail_on;   // area whose run reports a failure
  std::string throw_on;  // area whose run throws
  bool hold_exports = false;  // export tallies come from end_exports()
  int stop_after_calls = -1;
  int exports_ended = 0;  // calls of end_exports()

 private:
  exchange::ForumTally step(const std::string& kind, const config::ForumRecord& forum) {
    // The current forum record holds the forum at hand for the whole call.
    EXPECT_EQ(current_.area_name(), forum.area_name());
    // Logged before the throw below, so a forum whose run throws still counts as begun and still
    // has its page.
    calls.push_back(kind + forum.area_name());
    pages.push_back(screen_.cells());
    if (forum.area_name() == throw_on) throw std::runtime_error("boom");
    exchange::ForumTally t;
    // Imports give 2 and exports 1, so a tally credited to the wrong pass shows in the totals.
    t.imported = kind == "I" ? 2 : 0;
    t.exported = kind == "E" ? 1 : 0;
    t.failed = forum.area_name() == fail_on ? 1 : 0;
    return t;
  }
  screen::Screen& screen_;
  const config::ForumRecord& current_;
  std::vector<exchange::ForumTally> held_;
};

// Names are padded to two digits, F09 and then F10, the same scheme as names(), so pane contents
// compare directly.
config::ForumLists forums(int n) {
  config::ForumLists lists;
  for (int i = 1; i <= n; ++i) {
    config::ForumRecord r;
    r.set_area_name((i < 10 ? "F0" : "F") + std::to_string(i));
    EXPECT_TRUE(lists.append(r));
  }
  return lists;
}

// The order of the members matters: the screen is built on the backend, and the recorder binds the
// screen and the current record.
struct Fixture {
  screen::MemoryBackend backend;
  screen::Screen screen{backend};
  config::ForumRecord current;
  RecordingSteps steps{screen, current};
};

TEST(RunSequence, CommandWordsChooseTheStepsInOrder) {
  struct Case {
    const char* word;
    std::vector<std::string> calls;
    bool work_done;
  };
  const Case cases[] = {
      {"BOTH", {"IF01", "IF02", "IF03", "EF01", "EF02", "EF03"}, true},
      {"IN", {"IF01", "IF02", "IF03"}, true},
      {"OUT", {"EF01", "EF02", "EF03"}, true},
      {"SET", {"SET"}, true},
      {"INX", {}, false},
      {"", {}, false},
      {"in", {}, false},  // start-up upper-cases; the sequence matches exactly
  };
  for (const Case& c : cases) {
    Fixture f;
    config::ForumLists lists = forums(3);
    RunOutcome o = run_command(f.screen, c.word, lists, f.current, f.steps);
    EXPECT_EQ(f.steps.calls, c.calls) << c.word;
    EXPECT_EQ(o.work_done, c.work_done) << c.word;
  }
}

TEST(RunSequence, FailuresAreCountedAndThePassGoesOn) {
  Fixture f;
  config::ForumLists lists = forums(3);
  f.steps.fail_on = "F01";
  f.steps.throw_on = "F02";
  RunOutcome o = run_command(f.screen, "BOTH", lists, f.current, f.steps);
  EXPECT_EQ(f.steps.calls.size(), 6u);
  EXPECT_EQ(o.failed_forums, 4u);  // F01 and F02 in both passes
  EXPECT_EQ(o.imported, 4u);       // F01 and F03
  EXPECT_EQ(o.exported, 2u);
  // Only a thrown failure leaves a text. F01 merely reports its failure in the tally, so the two
  // entries are both F02, one from each pass.
  ASSERT_EQ(o.errors.size(), 2u);
  EXPECT_EQ(o.errors[0], "Forum F02: boom");
}

// Exports held for a flush together are counted when they end, also when
// a stop cuts the pass short; the import pass ends nothing.
TEST(RunSequence, HeldExportsAreEndedOnceAfterThePass) {
  for (const int stop_after : {-1, 2}) {
    SCOPED_TRACE(stop_after);
    Fixture f;
    config::ForumLists lists = forums(3);
    f.steps.hold_exports = true;
    f.steps.fail_on = "F02";
    f.steps.stop_after_calls = stop_after;
    RunOutcome o = run_command(f.screen, "OUT", lists, f.current, f.steps);
    const std::size_t exported = stop_after < 0 ? 3 : 2;
    EXPECT_EQ(f.steps.calls.size(), exported);
    EXPECT_EQ(f.steps.exports_ended, 1);
    EXPECT_EQ(o.exported, exported);
    // F02 is the second forum, so it has been exported even when the stop comes after two calls;
    // its failure must be counted either way.
    EXPECT_EQ(o.failed_forums, 1u);
  }
}

// Reads the 15 rows and 13 columns inside a pane whose first text column is `col`. Padding is
// stripped and blank rows are left out, so an empty pane gives an empty list.
std::vector<std::string> pane_names(const screen::CellBuffer& page, int col) {
  std::vector<std::string> names;
  for (int row = 8; row <= 22; ++row) {
    std::string name = screen::row_of(page, row, col, col + 12);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

std::vector<std::string> names(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back((i < 10 ? "F0" : "F") + std::to_string(i));
  return out;
}

// Twenty forums in two passes make 40 pages, and page i belongs to forum i % 20 + 1. That forum
// stands in neither pane: at step 9 forum 10 is at hand, with 11 to 20 to go and 1 to 9 completed.
// Either list stops at 15 names, so step 0 shows 2 to 16 and step 19 shows 1 to 15.
TEST(RunSequence, PanesShowTheNextAndTheFirstFifteenForums) {
  Fixture f;
  config::ForumLists lists = forums(20);
  run_command(f.screen, "BOTH", lists, f.current, f.steps);
  ASSERT_EQ(f.steps.pages.size(), 40u);
  struct Case {
    int index;  // 0-based step
    std::vector<std::string> to_go, completed;
  };
  const Case cases[] = {
      {0, names(2, 16), {}},
      {9, names(11, 20), names(1, 9)},
      {19, {}, names(1, 15)},
      {20, names(2, 16), {}},  // the export pass starts anew from forum 1
      {39, {}, names(1, 15)},
  };
  for (const Case& c : cases) {
    const screen::CellBuffer& page = f.steps.pages[static_cast<std::size_t>(c.index)];
    EXPECT_EQ(pane_names(page, 3), c.to_go) << "step " << c.index;
    EXPECT_EQ(pane_names(page, 65), c.completed) << "step " << c.index;
    // The sixteenth name would fall on the bottom border; it is not shown.
    EXPECT_EQ(page.ch(3, 23), 205) << "step " << c.index;
    EXPECT_EQ(page.ch(65, 23), 205) << "step " << c.index;
  }
  const screen::CellBuffer& page = f.steps.pages[0];
  EXPECT_EQ(screen::row_of(page, 7, 5, 11), " To Go ");
  EXPECT_EQ(screen::row_of(page, 7, 66, 76), " Completed ");
  EXPECT_EQ(page.ch(1, 7), 201);
  EXPECT_EQ(page.ch(16, 23), 188);
  EXPECT_EQ(page.ch(63, 7), 201);
  EXPECT_EQ(page.ch(79, 23), 188);
  EXPECT_EQ(page.attr(3, 8), 0x30);
  EXPECT_EQ(page.attr(70, 15), 0x30);
  EXPECT_EQ(page.attr(18, 10), 0x08) << "pane shadow";
}

TEST(RunSequence, LongNamesAreCutToThirteenCharacters) {
  Fixture f;
  config::ForumLists lists;
  config::ForumRecord r;
  r.set_area_name("FIRST");
  lists.append(r);
  r.set_area_name("ABCDEFGHIJKLMNOPQRST");
  lists.append(r);
  // Index 1 puts FIRST at hand, which makes the long name the first one to go, on row 8. Its 13
  // letters fill columns 3 to 15, and column 16 must still hold the border.
  draw_panes(f.screen, lists, 1);
  EXPECT_EQ(screen::row_of(f.screen.cells(), 8, 3, 16), std::string("ABCDEFGHIJKLM") + '\xBA');
}

TEST(RunSequence, NoForumsDrawsNoPane) {
  Fixture f;
  config::ForumLists lists;
  // The page is filled with a pattern first, so that even a blank pane would change it.
  f.screen.fill(1, 1, 80, 25, 178, 0x01);
  const screen::CellBuffer before = f.screen.cells();
  RunOutcome o = run_command(f.screen, "BOTH", lists, f.current, f.steps);
  EXPECT_TRUE(o.work_done);
  EXPECT_TRUE(f.steps.calls.empty());
  EXPECT_EQ(f.screen.cells(), before);
}

TEST(ShutDown, ClearsAndShowsHelpOnlyWithoutWork) {
  for (bool work_done : {true, false}) {
    Fixture f;
    f.screen.fill(1, 1, 80, 25, 178, 0x01);
    // The cursor is hidden beforehand so that the normal shape seen afterwards must come from
    // shut_down().
    f.screen.set_cursor_shape(screen::CursorShape::Hidden);
    shut_down(f.screen, work_done);
    EXPECT_EQ(f.backend.cursor().shape, screen::CursorShape::Underline);
    EXPECT_EQ(f.backend.shown().ch(80, 25), ' ');
    EXPECT_EQ(f.backend.shown().attr(80, 25), 0x0F);
    const std::string row2 = f.backend.row_text(2);
    EXPECT_EQ(row2.find("Ondrix Help Screen") != std::string::npos, !work_done) << work_done;
    EXPECT_EQ(f.backend.cursor().row, work_done ? 1 : 20);
  }
}

}  // namespace
}  // namespace ondrix::app
