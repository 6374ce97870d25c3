#include "editor/forum_editor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/forum_file.h"
#include "testing/editor_forums.h"
#include "testing/recording_backend.h"
#include "testing/allocation_limit.h"
#include "testing/forum_file_bytes.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"

namespace ondrix::editor {
namespace {

using screen::InputEvent;
using screen::Key;
using Bytes = std::vector<std::uint8_t>;

const InputEvent kEnter = InputEvent::of(Key::Enter);
const InputEvent kEsc = InputEvent::of(Key::Esc);
const InputEvent kF10 = InputEvent::of(Key::F10);

config::ForumRecord blank_forum(const std::string& name) {
  config::ForumRecord r;
  r.set_area_name(name);
  r.set_host_path("\\");
  r.set_fido_path("\\");
  return r;
}

// ONDRIX.DAT with forums A, B, C and 100 bytes of an incomplete record behind them.
struct Session {
  ondrix::testing::TempDir dir;
  std::string dat = dir / "ONDRIX.DAT";
  Bytes original;
  config::ForumLists lists;
  config::ForumRecord current;

  Session() {
    original = ondrix::testing::forum_file_bytes({forum("A"), forum("B"), forum("C")});
    original.insert(original.end(), 100, 0x5A);
    dir.write("ONDRIX.DAT", original);
    config::load_forum_file(dat, lists);
  }
  Bytes run(const std::vector<InputEvent>& keys) {
    screen::MemoryBackend backend;
    screen::Screen screen(backend);
    for (const InputEvent& e : keys) backend.push(e);
    run_editor(screen, lists, current, dat, original);
    EXPECT_EQ(backend.pending(), 0u);
    return ondrix::testing::read_bytes(dat);
  }
};

TEST(Editor, SessionsWriteExactlyTheExpectedRecords) {
  struct Case {
    const char* name;
    std::vector<InputEvent> keys;
    std::vector<config::ForumRecord> saved;  // empty with quit: the file as it was
    bool quit = false;
  };
  const config::ForumRecord a = forum("A"), b = forum("B"), c = forum("C");
  std::vector<InputEvent> add_two = {InputEvent::alt('A'), InputEvent::character('x'), kF10,
                                     kEnter, InputEvent::character('y'), kF10, InputEvent::alt('X')};
  const Case cases[] = {
      {"ExitAtOnce", {InputEvent::alt('X')}, {a, b, c}},
      {"EscInTheMenuShowsItAgain", {kEsc, InputEvent::of(Key::Down), kEsc, kEnter, kF10, InputEvent::alt('X')},
       {a, b, c, blank_forum("")}},
      {"AddThenOkAddsTheBlankForum", {kEnter, kF10, InputEvent::alt('X')}, {a, b, c, blank_forum("")}},
      {"AddTwoInOrder", add_two, {a, b, c, blank_forum("X"), blank_forum("Y")}},
      {"AddThenEscAddsNothing", {kEnter, InputEvent::character('n'), kEsc, InputEvent::alt('X')}, {a, b, c}},
      {"AddThenCancelAddsNothing", {kEnter, InputEvent::alt('A'), InputEvent::alt('X')}, {a, b, c}},
      {"AddThenCloseMarkAddsNothing", {kEnter, InputEvent::click(15, 7), InputEvent::alt('X')}, {a, b, c}},
      {"DeleteAll", {InputEvent::alt('D'), InputEvent::alt('T'), kF10, InputEvent::alt('X')}, {}},
      {"EditFirstMovesItLast", {InputEvent::alt('E'), InputEvent::character(' '), kF10, kF10, InputEvent::alt('X')},
       {b, c, a}},
      {"QuitAfterChangesWritesNothing",
       {InputEvent::alt('D'), InputEvent::alt('T'), kF10, kEnter, kF10, InputEvent::alt('Q')}, {}, true},
      {"QuitWithEnterOnTheLastItem", {InputEvent::of(Key::End), kEnter}, {}, true},
  };
  for (const Case& k : cases) {
    Session s;
    Bytes after = s.run(k.keys);
    EXPECT_EQ(after, k.quit ? s.original : ondrix::testing::forum_file_bytes(k.saved)) << k.name;
  }
}

TEST(Editor, AFailedAppendOnAddLeavesTheListsParallel) {
  Session s;
  s.lists.clear();
  for (int i = 1; i <= 16; ++i) ASSERT_TRUE(s.lists.append(forum(std::string("F").append(std::to_string(i)))));
  screen::MemoryBackend backend;
  screen::Screen screen(backend);
  backend.push({kEnter, InputEvent::character('n'), kF10, InputEvent::alt('X')});
  ondrix::testing::refuse_allocations_from(40000);  // the record list cannot grow past 16
  run_editor(screen, s.lists, s.current, s.dat, s.original);
  ondrix::testing::refuse_allocations_from(0);
  EXPECT_EQ(s.lists.count(), 16u);
  EXPECT_EQ(s.lists.record_count(), 16u);
  EXPECT_EQ(ondrix::testing::read_bytes(s.dat).size(), 16u * config::ForumRecord::kSize);
}

// Asked to stop in any of its windows, SET ends as by Quit: nothing saved,
// and no key after the stop is read (the Exit behind it would save).
TEST(Editor, AStopInAnyWindowEndsAsQuit) {
  const InputEvent stop = InputEvent::of(Key::Stop);
  const InputEvent space = InputEvent::character(' ');
  const struct {
    const char* name;
    std::vector<InputEvent> keys;  // then the stop, then Exit
  } cases[] = {
      {"the menu", {}},
      {"a half-filled form", {InputEvent::alt('A'), InputEvent::character('x')}},
      {"the help box of a form", {InputEvent::alt('A'), InputEvent::of(Key::F1)}},
      {"the pick list", {InputEvent::alt('E'), space}},
      {"the first of two forms edited", {InputEvent::alt('E'), space, space, kF10, InputEvent::character('x')}},
      {"the menu after a change", {InputEvent::alt('A'), InputEvent::character('D'), kF10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    screen::MemoryBackend backend;
    screen::Screen screen(backend);
    for (const InputEvent& e : c.keys) backend.push(e);
    backend.push({stop, InputEvent::alt('X')});
    run_editor(screen, s.lists, s.current, s.dat, s.original);
    EXPECT_TRUE(screen.stop_asked());
    EXPECT_EQ(backend.pending(), 1u) << "the Exit after the stop was read";
    EXPECT_EQ(ondrix::testing::read_bytes(s.dat), s.original);
  }
}

// The save cannot create its file in a read-only directory: the user is told,
// the old file stays, and the menu comes back for Quit. Run in a child that is
// not root, since root writes anywhere.
TEST(Editor, FailedSaveShowsWhatFailedAndKeepsTheOldFile) {
  Session s;
  ASSERT_EQ(::chmod(s.dir.path().c_str(), 0555), 0);
  const int code = ondrix::testing::run_in_child([&] {
    screen::RecordingBackend backend;
    screen::Screen screen(backend);
    // Add, type, Cancel; Exit (the box), Enter closes it; Quit from the menu shown again.
    backend.push({InputEvent::alt('A'), InputEvent::character('x'), InputEvent::alt('A'), InputEvent::alt('X'),
                  kEnter, InputEvent::alt('Q')});
    try {
      run_editor(screen, s.lists, s.current, s.dat, s.original);
    } catch (...) {
      return 11;
    }
    bool box = screen::page_has(backend.seen(4), " Save Failed ") &&
               screen::page_has(backend.seen(4), " The forums could not be saved: ") &&
               screen::page_has(backend.seen(4), "ONDRIX.DAT");
    bool menu_again = screen::page_has(backend.seen(5), "Quit (Loose chages)") &&
                      !screen::page_has(backend.seen(5), "Save Failed");
    return backend.pending() != 0 ? 12 : !box ? 13 : !menu_again ? 14 : 0;
  }, {.unprivileged = true});
  ::chmod(s.dir.path().c_str(), 0755);
  EXPECT_EQ(code, 0) << "99 no uid change, 11 threw, 12 keys left, 13 no box, 14 no menu after it";
  EXPECT_EQ(ondrix::testing::read_bytes(s.dat), s.original);
}

// Another program rewrote ONDRIX.DAT while SET ran: Exit does not overwrite
// it, the box says so, the forums go beside it, and after Quit both remain.
TEST(Editor, ExitAfterAnotherProgramChangedTheFileKeepsBothVersions) {
  Session s;
  const Bytes theirs = ondrix::testing::forum_file_bytes({forum("THEIRS")});
  s.dir.write("ONDRIX.DAT", theirs);
  screen::RecordingBackend backend;
  screen::Screen screen(backend);
  // Add D; Exit (the box), Enter closes it; Exit again (the box again), Enter; Quit.
  backend.push({InputEvent::alt('A'), InputEvent::character('D'), kF10, InputEvent::alt('X'), kEnter,
                InputEvent::alt('X'), kEnter, InputEvent::alt('Q')});
  run_editor(screen, s.lists, s.current, s.dat, s.original);
  EXPECT_EQ(backend.pending(), 0u);
  ASSERT_GE(backend.reads(), 6u);
  const screen::CellBuffer& box = backend.seen(4);
  EXPECT_TRUE(screen::page_has(box, " Not Saved ")) << "the box after Exit";
  EXPECT_TRUE(screen::page_has(box, "changed by another program"));
  EXPECT_TRUE(screen::page_has(box, "Quit leaves both files as they are."));
  EXPECT_TRUE(screen::page_has(backend.seen(5), "Quit (Loose chages)")) << "the menu comes back";
  EXPECT_FALSE(screen::page_has(backend.seen(5), "Not Saved"));

  EXPECT_EQ(ondrix::testing::read_bytes(s.dat), theirs) << "another program's file is never overwritten";
  std::vector<config::ForumRecord> mine = {forum("A"), forum("B"), forum("C")};
  mine.push_back(s.lists.record(4));
  EXPECT_EQ(s.lists.record(4).area_name(), "D");
  EXPECT_EQ(ondrix::testing::read_bytes(set_copy_path(s.dat)), ondrix::testing::forum_file_bytes(mine))
      << "the session's forums are kept beside it";
}

}  // namespace
}  // namespace ondrix::editor
