/*
 * Plays queued keys and clicks into a list in one fixed window, then checks how it ended, which
 * entries are tagged and what the page showed. The events are queued before run is called, and
 * each script finishes with one that ends the list, since run does not return otherwise. In the
 * tests that look at the page, seen(0) is the first drawing and seen(n) the page after n events.
 */
#include "screen/pick_list.h"

#include <gtest/gtest.h>

#include "testing/recording_backend.h"

namespace ondrix::screen {
namespace {

// The forum pickers' window: 41 columns by 9 rows inside, first interior cell at 20,11.
WindowSpec picker_window() {
  // The border takes one cell on each side, so the inside is columns 20 to 60 and rows 11 to 19.
  // Entries 20 wide then stand in two columns, starting at 20 and 40, with column 60 left over.
  WindowSpec spec;
  spec.x1 = 19;
  spec.y1 = 10;
  spec.x2 = 61;
  spec.y2 = 20;
  spec.title = "Pick";
  return spec;
}

// Names count from 1, so AREA7 is the entry that tagged(7) asks about.
std::vector<std::string> names(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("AREA" + std::to_string(i));
  return out;
}

std::vector<int> tagged_of(const PickList& list, int n) {
  std::vector<int> out;
  for (int i = 1; i <= n; ++i)
    if (list.tagged(static_cast<std::size_t>(i))) out.push_back(i);
  return out;
}

TEST(PickList, LaysOutNineAColumnWithTagMarkAndNamesCutTo18) {
  RecordingBackend backend;
  Screen screen(backend);
  std::vector<std::string> entries = names(12);
  entries[9] = "A_NAME_LONGER_THAN_EIGHTEEN";  // entry 10: top of the second column
  backend.push(InputEvent::character(' '));
  backend.push(Key::F10);
  PickList list(screen, picker_window(), entries, 20, true);
  EXPECT_EQ(list.run(), PickEnd::Confirmed);

  const CellBuffer& first = backend.seen(0);
  EXPECT_EQ(row_of(first, 11, 20, 39), "  AREA1             ");
  EXPECT_EQ(row_of(first, 19, 20, 39), "  AREA9             ");
  // The mark and its blank use 2 of the 20 columns, leaving 18 for the name.
  EXPECT_EQ(row_of(first, 11, 40, 59), "  A_NAME_LONGER_THAN");
  EXPECT_EQ(row_of(first, 12, 40, 59), "  AREA11            ");
  EXPECT_EQ(row_of(first, 13, 40, 59), "  AREA12            ");
  // Twelve entries fill nine rows and three more, so the fourth row of the second column is blank.
  EXPECT_EQ(row_of(first, 14, 40, 59), std::string(20, ' '));
  // After Space the first entry bears the mark (251) and the bar moved down.
  const CellBuffer& tagged = backend.seen(1);
  EXPECT_EQ(tagged.ch(20, 11), 251);
  EXPECT_EQ(tagged.ch(20, 12), ' ');
  // Column 22 is the first letter of the name, which stays the same; only its colour tells that
  // the bar has come.
  EXPECT_NE(tagged.attr(22, 12), first.attr(22, 12)) << "highlight on entry 2";
  EXPECT_EQ(tagged_of(list, 12), std::vector<int>{1});
}

struct TagCase {
  // Also becomes the test's name in gtest, so it must be unique and hold no blanks or punctuation.
  const char* name;
  int entries;
  std::vector<InputEvent> keys;
  PickEnd end;
  // Entry numbers from 1 in rising order, as tagged_of gives them.
  std::vector<int> tagged;
};

class PickListTagging : public ::testing::TestWithParam<TagCase> {};

TEST_P(PickListTagging, EndsWithTheExpectedTags) {
  const TagCase& c = GetParam();
  MemoryBackend backend;
  Screen screen(backend);
  for (const InputEvent& e : c.keys) backend.push(e);
  PickList list(screen, picker_window(), names(c.entries), 20, true);
  EXPECT_EQ(list.run(), c.end);
  // Nothing left in the queue shows that the list did not end before the last event.
  EXPECT_EQ(backend.pending(), 0u);
  EXPECT_EQ(tagged_of(list, c.entries), c.tagged);
}

const InputEvent kSpace = InputEvent::character(' ');
const InputEvent kEnter = InputEvent::of(Key::Enter);
const InputEvent kF10 = InputEvent::of(Key::F10);

// In RightAndLeftMoveAColumn, Right goes from index 0 to 9 and Space tags entry 10 and steps to
// index 10. Right goes to 19, where Space tags entry 20 and the bar stays. Two Lefts give 10 and
// 1, so the last Space tags entry 2. In ClickHighlightsAndToggles, the click at 41,11 falls in the
// second column, which five entries leave empty, so only the click at 21,13 counts.
INSTANTIATE_TEST_SUITE_P(
    PickList, PickListTagging,
    ::testing::Values(
        TagCase{"SpaceAndEnterToggleAndMoveDown", 5, {kSpace, InputEvent::of(Key::Down), kEnter, kF10}, PickEnd::Confirmed, {1, 3}},
        TagCase{"OnTheLastEntryTheBarStays", 3, {InputEvent::of(Key::End), kSpace, kSpace, InputEvent::of(Key::Up), kEnter, kF10},
                PickEnd::Confirmed, {2}},
        TagCase{"AltTTagsAllAltUClearsAll", 4, {InputEvent::alt('T'), InputEvent::alt('U'), kSpace, kF10}, PickEnd::Confirmed, {1}},
        TagCase{"AltTThenF10", 4, {InputEvent::alt('T'), kF10}, PickEnd::Confirmed, {1, 2, 3, 4}},
        TagCase{"RightAndLeftMoveAColumn", 20, {InputEvent::of(Key::Right), kSpace, InputEvent::of(Key::Right), kSpace,
                InputEvent::of(Key::Left), InputEvent::of(Key::Left), kSpace, kF10}, PickEnd::Confirmed, {2, 10, 20}},
        TagCase{"ClickHighlightsAndToggles", 5, {InputEvent::click(41, 11), InputEvent::click(21, 13), InputEvent::of(Key::Down), kSpace, kF10},
                PickEnd::Confirmed, {3, 4}},
        TagCase{"DoubleClickTogglesOnceMoreAndConfirms", 5, {InputEvent::click(21, 12), InputEvent::double_click(21, 12)},
                PickEnd::Confirmed, {}},
        TagCase{"ClickOnBlankCellDoesNothing", 5, {InputEvent::click(21, 18), kF10}, PickEnd::Confirmed, {}},
        TagCase{"EscAborts", 5, {kSpace, InputEvent::of(Key::Esc)}, PickEnd::Aborted, {1}},
        TagCase{"CloseMarkAborts", 5, {InputEvent::click(22, 10)}, PickEnd::Aborted, {}},
        TagCase{"EmptyListEndsWithF10", 0, {kSpace, InputEvent::of(Key::Down), kF10}, PickEnd::Confirmed, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// Thirty entries at nine a column make four columns, the last holding three, while two fit in the
// window.
TEST(PickList, ScrollsAColumnAtATimeToKeepTheBarInView) {
  RecordingBackend backend;
  Screen screen(backend);
  backend.push({InputEvent::of(Key::End), InputEvent::of(Key::Home), InputEvent::of(Key::PageDown),
                InputEvent::of(Key::PageDown), InputEvent::of(Key::Esc)});
  PickList list(screen, picker_window(), names(30), 20, true);
  list.run();
  // Two columns show: 1..9 and 10..18.
  EXPECT_EQ(row_of(backend.seen(0), 11, 22, 27), "AREA1 ");
  // The blank at the end of the expected text matters: it keeps a longer number from passing as
  // this one.
  EXPECT_EQ(row_of(backend.seen(0), 11, 42, 48), "AREA10 ");
  // End (entry 30, fourth column): columns three and four show.
  EXPECT_EQ(row_of(backend.seen(1), 11, 22, 28), "AREA19 ");
  EXPECT_EQ(row_of(backend.seen(1), 13, 42, 48), "AREA30 ");
  EXPECT_EQ(row_of(backend.seen(1), 14, 42, 48), "       ");
  // Home goes back to the start.
  EXPECT_EQ(row_of(backend.seen(2), 11, 22, 27), "AREA1 ");
  // PgDn moves a page (18 entries): entry 19, then clamped to the last.
  EXPECT_EQ(row_of(backend.seen(3), 11, 42, 48), "AREA19 ");
  // The second PgDn asks for index 18 + 18 = 36 and is held to 29, which highlight() reports as
  // 30.
  EXPECT_EQ(list.highlight(), 30u);
}

}  // namespace
}  // namespace ondrix::screen
