/*
 * Drives the edit and delete pickers with key and mouse events queued ahead of the call, then
 * checks what is left in the forum lists. PickerRun ties a memory backend, a screen and a current
 * record together, and after each run checks that the queued input is used up and that names and
 * records still agree. Events must be queued first, because a picker call returns only once its
 * list and forms have ended. The last test takes a recording backend instead, to look at the
 * screens shown while a picker was open.
 */
#include "editor/forum_pickers.h"

#include <gtest/gtest.h>

#include "testing/editor_forums.h"
#include "testing/recording_backend.h"
#include "testing/allocation_limit.h"

namespace ondrix::editor {
namespace {

using screen::InputEvent;
using screen::Key;

// Space tags the entry under the bar and also steps down one. That is why Down, Space, Down, Space
// tags B and D rather than B and C.
const InputEvent kSpace = InputEvent::character(' ');
const InputEvent kDown = InputEvent::of(Key::Down);
const InputEvent kF10 = InputEvent::of(Key::F10);
const InputEvent kEsc = InputEvent::of(Key::Esc);

// Takes the names from the records themselves, so a comparison with names() shows when the
// separate name list has not been rebuilt.
std::vector<std::string> record_names(const config::ForumLists& lists) {
  std::vector<std::string> out;
  for (const config::ForumRecord& r : lists.records()) out.push_back(r.area_name());
  return out;
}

struct PickerRun {
  // Must stay declared before screen, which is constructed on it.
  screen::MemoryBackend backend;
  screen::Screen screen{backend};
  config::ForumRecord current;

  void keys(std::initializer_list<InputEvent> events) { backend.push(events); }
  void edit(config::ForumLists& lists) {
    edit_forums(screen, lists, current);
    // Events left over would mean that a list or form ended early or never opened.
    EXPECT_EQ(backend.pending(), 0u);
    EXPECT_EQ(lists.names(), record_names(lists)) << "both lists parallel";
  }
  void remove(config::ForumLists& lists) {
    delete_forums(screen, lists);
    EXPECT_EQ(backend.pending(), 0u);
    EXPECT_EQ(lists.names(), record_names(lists)) << "both lists parallel";
  }
};

TEST(EditPicker, EditedForumsMoveToTheEndInTheirOrder) {
  PickerRun p;
  config::ForumLists lists = lists_of({"A", "B", "C", "D", "E"});
  // Tag B and D, F10, then in each form change the origin net and press F10.
  p.keys({kDown, kSpace, kDown, kSpace, kF10});
  p.keys({InputEvent::alt('O'), InputEvent::character('1'), kF10});
  p.keys({InputEvent::alt('O'), InputEvent::character('2'), kF10});
  p.edit(lists);
  // Both copies are appended first (A B C D E B D), then the old entries go from the back, 4
  // before 2, so the edited B is record 4 and D record 5.
  EXPECT_EQ(lists.names(), (std::vector<std::string>{"A", "C", "E", "B", "D"}));
  EXPECT_EQ(lists.record(4).orig_net(), 2501);
  EXPECT_EQ(lists.record(5).orig_net(), 2502);
  EXPECT_EQ(lists.record(1), forum("A"));
  EXPECT_EQ(p.current, lists.record(5)) << "the current record is the last one edited";
}

TEST(EditPicker, CancelledFormStillMovesTheForumWithItsPathsMended) {
  PickerRun p;
  config::ForumLists lists = lists_of({"A", "B", "C"});
  config::ForumRecord a_without_slash = forum("A");
  a_without_slash.set_host_path("C:\\QBOX");
  lists = config::ForumLists();
  ASSERT_TRUE(lists.append(a_without_slash));
  ASSERT_TRUE(lists.append(forum("B")));
  // Esc drops the typed x, but edit_forums() appends the record whatever way the form ended, so A
  // still moves behind B.
  p.keys({kSpace, kF10, InputEvent::character('x'), kEsc});
  p.edit(lists);
  EXPECT_EQ(lists.names(), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(lists.record(2), forum("A")) << "only the backslash added";
}

TEST(EditPicker, NothingChangesWithoutAConfirmedTag) {
  for (bool esc : {true, false}) {
    PickerRun p;
    config::ForumLists lists = lists_of({"A", "B", "C"});
    const config::ForumLists before = lists;
    if (esc) p.keys({kSpace, kSpace, kEsc});   // tagged, then aborted
    else p.keys({kF10});                        // confirmed with no tag
    p.edit(lists);
    EXPECT_EQ(lists.records(), before.records()) << esc;
  }
}

TEST(EditPicker, AFailedAppendKeepsTheForumInItsPlace) {
  PickerRun p;
  config::ForumLists lists;
  for (int i = 1; i <= 16; ++i) ASSERT_TRUE(lists.append(forum(std::string("F").append(std::to_string(i)))));
  // The 17th record needs the record list to grow (16 -> 32 records, over 40 kB): refuse that.
  p.keys({kDown, kSpace, kF10, InputEvent::alt('O'), InputEvent::character('9'), kF10});
  // The limit starts only after the 16 records and the keys are in place, so that the refusal
  // falls in the picker run and not in the setup.
  testing::refuse_allocations_from(40000);
  p.edit(lists);
  testing::refuse_allocations_from(0);
  // Still 16 means the forum was neither lost nor doubled: the old entry is deleted only when its
  // append succeeded.
  ASSERT_EQ(lists.count(), 16u);
  EXPECT_EQ(lists.record(2), forum("F2"));
  EXPECT_EQ(lists.name(2), "F2");
}

TEST(DeletePicker, RemovesTheTaggedForums) {
  struct Case {
    const char* name;
    std::vector<InputEvent> keys;
    std::vector<std::string> left;
  };
  // The window's top border is on row 10 and the first entry on row 11, so a click on row 12 hits
  // B and one on row 10 hits the frame with its close mark.
  const Case cases[] = {
      {"FirstAndThirdOfThree", {kSpace, kDown, kSpace, kF10}, {"B"}},
      {"AltTThenF10EmptiesBoth", {InputEvent::alt('T'), kF10}, {}},
      {"EscKeepsAll", {InputEvent::alt('T'), kEsc}, {"A", "B", "C"}},
      {"CloseMarkKeepsAll", {kSpace, InputEvent::click(22, 10)}, {"A", "B", "C"}},
      {"DoubleClickConfirms", {InputEvent::click(22, 12), InputEvent::click(22, 11), InputEvent::double_click(22, 11)},
       {"A", "C"}},  // B tagged; A tagged, then toggled back by the double click
  };
  for (const Case& c : cases) {
    PickerRun p;
    config::ForumLists lists = lists_of({"A", "B", "C"});
    for (const InputEvent& e : c.keys) p.backend.push(e);
    p.remove(lists);
    EXPECT_EQ(lists.names(), c.left) << c.name;
    EXPECT_EQ(lists.record_count(), c.left.size()) << c.name;
  }
}

TEST(DeletePicker, EmptyListEndsWithEitherKey) {
  for (InputEvent end : {kF10, kEsc}) {
    PickerRun p;
    config::ForumLists lists;
    // Space has no entry to tag here, and the delete loop, counting down from 0, never starts.
    p.keys({kSpace, end});
    p.remove(lists);
    EXPECT_EQ(lists.count(), 0u);
  }
}

TEST(Pickers, ShowTheKeyLineThenGiveRow23ItsPatternBack) {
  screen::RecordingBackend backend;
  screen::Screen screen(backend);
  screen.fill(1, 1, screen::kColumns, screen::kRows, 178, 0x01);
  // Spoils the pattern on row 23 beforehand, so the final check passes only if the pickers drew it
  // again.
  screen.write_centred(23, 0x0C, "something else on row 23");
  config::ForumLists lists = lists_of({"A", "B"});
  config::ForumRecord current;
  backend.push(kEsc);
  delete_forums(screen, lists);
  const screen::CellBuffer& shown = backend.seen(0);
  // The key line has 39 characters, so centred on 80 columns it covers 20 to 58.
  EXPECT_EQ(screen::row_of(shown, 23, 20, 58), " Press F10 when done or <ESC> to abort ");
  EXPECT_EQ(shown.attr(20, 23), 0x0F);
  EXPECT_NE(screen::row_of(shown, 10).find("Select Forum to Delete"), std::string::npos);
  backend.push(kEsc);
  edit_forums(screen, lists, current);
  EXPECT_NE(screen::row_of(backend.seen(1), 10).find("Select Forum to Edit"), std::string::npos);
  for (int col = 10; col <= 70; ++col) {
    EXPECT_EQ(screen.cells().ch(col, 23), 178) << col;
    EXPECT_EQ(screen.cells().attr(col, 23), 0x01) << col;
  }
}

}  // namespace
}  // namespace ondrix::editor
