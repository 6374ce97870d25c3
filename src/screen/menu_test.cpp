/*
 * Drives menus with scripted events and checks both the returned item number and the pages drawn.
 * The parameterised cases cover keys and need only the result; the two tests after them look at
 * recorded pages for layout, colours and click positions. The events are queued before run(),
 * because reading from an empty script throws.
 */
#include "screen/menu.h"

#include <gtest/gtest.h>

#include "testing/recording_backend.h"

namespace ondrix::screen {
namespace {

// Three items, one with its hot letter inside the word, so that letter position and item number
// can't be confused.
const std::vector<std::string> kItems = {"~A~dd", "~D~elete", "E~x~it"};

struct MenuCase {
  const char* name;
  std::vector<InputEvent> keys;
  int chosen;
};

class MenuKeys : public ::testing::TestWithParam<MenuCase> {};

TEST_P(MenuKeys, ChoosesTheExpectedItem) {
  MemoryBackend backend;
  Screen screen(backend);
  for (const InputEvent& e : GetParam().keys) backend.push(e);
  Menu menu(screen, "Menu", kItems);
  EXPECT_EQ(menu.run(), GetParam().chosen);
  // Nothing left over shows that the menu did not return before the last key.
  EXPECT_EQ(backend.pending(), 0u);
}

// The bar starts on item 1, so three Downs go 2, 3 and back to 1. In the last case a plain 'x'
// must not choose "Exit"; only the final Alt+A ends the run. The case name becomes the test name,
// so it must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Menu, MenuKeys,
    ::testing::Values(MenuCase{"EnterTakesTheFirst", {InputEvent::of(Key::Enter)}, 1},
                      MenuCase{"UpWrapsToTheLast", {InputEvent::of(Key::Up), InputEvent::of(Key::Enter)}, 3},
                      MenuCase{"DownWrapsToTheFirst",
                               {InputEvent::of(Key::Down), InputEvent::of(Key::Down), InputEvent::of(Key::Down),
                                InputEvent::of(Key::Enter)},
                               1},
                      MenuCase{"EndThenHome", {InputEvent::of(Key::End), InputEvent::of(Key::Home), InputEvent::of(Key::Enter)}, 1},
                      MenuCase{"End", {InputEvent::of(Key::End), InputEvent::of(Key::Enter)}, 3},
                      MenuCase{"AltHotKeyInsideTheWord", {InputEvent::alt('x')}, 3},
                      MenuCase{"AltHotKeyWithoutMovingFirst", {InputEvent::alt('D')}, 2},
                      MenuCase{"EscChoosesNothing", {InputEvent::of(Key::Down), InputEvent::of(Key::Esc)}, 0},
                      MenuCase{"KeysWithoutMeaningAreIgnored", {InputEvent::alt('Z'), InputEvent::of(Key::F10), InputEvent::character('x'), InputEvent::alt('A')}, 1}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Menu, IsCentredTitledAndShowsHotLettersHighlighted) {
  RecordingBackend backend;
  Screen screen(backend);
  // Fills the page with one character, so that the window's edges can be found in a row and any
  // cell not restored shows up.
  screen.fill(1, 1, kColumns, kRows, 178, 0x01);
  const CellBuffer before = screen.cells();
  backend.push(Key::Down);
  backend.push(Key::Esc);
  Menu menu(screen, "Menu", kItems);
  EXPECT_EQ(menu.run(), 0);

  // The page as it stood while the menu waited for its first key; seen(1) is the one after Down.
  const CellBuffer& page = backend.seen(0);
  ASSERT_TRUE(page_has(page, "Menu"));
  // The window is centred: find the row holding "Add", check both sides are balanced.
  int row = 0;
  for (int r = 1; r <= kRows; ++r)
    if (row_of(page, r).find(" Add ") != std::string::npos) row = r;
  ASSERT_GT(row, 0);
  std::string line = row_of(page, row);
  // B2 is 178 in hex, the fill character. `left` counts the fill cells before the window and
  // kColumns - 1 - right those after it; the check wants exactly two more on the right.
  std::size_t left = line.find_first_not_of('\xB2');
  std::size_t right = line.find_last_not_of('\xB2');
  EXPECT_EQ(left, kColumns - 1 - right - 2) << "only the 2-column shadow to the right";  // shadow keeps the 178s
  // find() counts from 0 and columns from 1, hence the + 1.
  int add_col = static_cast<int>(line.find("Add")) + 1;
  // The highlight bar on item 1 and the hot letter in its own colour.
  EXPECT_NE(page.attr(add_col, row), page.attr(add_col + 1, row));
  // "Exit" is the third item, two rows below "Add". Its 'x' is the second letter, so the column is
  // the index + 2.
  int exit_row = row + 2;
  int x_col = static_cast<int>(row_of(page, exit_row).find("Exit")) + 2;
  EXPECT_NE(page.attr(x_col, exit_row), page.attr(x_col - 1, exit_row));
  // After Down the bar has moved to item 2.
  EXPECT_NE(backend.seen(1).attr(add_col + 1, row), page.attr(add_col + 1, row));
  // Removing the menu gives the screen back.
  EXPECT_EQ(screen.cells(), before);
}

// The first run only serves to find where "Delete" is drawn. The second menu has the same title
// and items, so it opens in the same place and the click found there fits.
TEST(Menu, ClickChoosesTheItemUnderIt) {
  RecordingBackend backend;
  Screen screen(backend);
  backend.push(InputEvent::click(1, 1));  // outside: ignored
  backend.push(Key::Esc);
  Menu(screen, "Menu", kItems).run();
  int row = 0, col = 0;
  for (int r = 1; r <= kRows; ++r) {
    std::size_t at = row_of(backend.seen(0), r).find("Delete");
    // Aims at the 'l', the third letter, well inside the label.
    if (at != std::string::npos) row = r, col = static_cast<int>(at) + 3;
  }
  ASSERT_GT(row, 0);
  backend.push(InputEvent::click(1, 1));
  backend.push(InputEvent::click(col, row));
  EXPECT_EQ(Menu(screen, "Menu", kItems).run(), 2);
}

}  // namespace
}  // namespace ondrix::screen
