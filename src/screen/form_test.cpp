#include "screen/form.h"

#include <gtest/gtest.h>

#include "testing/recording_backend.h"

namespace ondrix::screen {
namespace {

enum { kName, kNumber, kGroup, kOk, kCancel, kHelp };

// A small form with one item of every kind; F1 and the Help button report
// the item they were asked about, which shows where the focus is.
struct SmallForm {
  explicit SmallForm(std::uint8_t check_value = 0, long number = 7) : screen(backend), form(screen, spec()) {
    form.add_text("~N~ame", 10, 1, 10, 10, CaseRule::Proper, "");
    form.add_number("~O~rigin", 10, 2, 5, 0, 65535, number);
    form.add_check_group("Opts", 2, 4, 20, 6, {{"~D~elete", 3, 5, check_value}});
    form.add_button("~O~K", 2, 8, ButtonRole::Finish);
    form.add_button("~C~ancel", 8, 8, ButtonRole::Cancel);
    form.add_button("~H~elp", 16, 8, ButtonRole::Help);
    form.on_help([this](int item) { asked.push_back(item); });
  }
  static WindowSpec spec() {
    WindowSpec s;
    s.x1 = 10, s.y1 = 5, s.x2 = 50, s.y2 = 16;
    s.title = "Form";
    return s;
  }
  void keys(std::initializer_list<InputEvent> events) { backend.push(events); }
  FormEnd run() {
    FormEnd end = form.run();
    EXPECT_EQ(backend.pending(), 0u);
    return end;
  }

  RecordingBackend backend;
  Screen screen;
  Form form;
  std::vector<int> asked;
};

const InputEvent kTab = InputEvent::of(Key::Tab);
const InputEvent kBackTab = InputEvent::of(Key::ShiftTab);
const InputEvent kF1 = InputEvent::of(Key::F1);
const InputEvent kF10 = InputEvent::of(Key::F10);
const InputEvent kEsc = InputEvent::of(Key::Esc);
const InputEvent kEnter = InputEvent::of(Key::Enter);
// Any key closes the help box this form never opens; the hook only records.

TEST(Form, TabAndShiftTabFollowTheOrderAndWrap) {
  SmallForm f;
  f.keys({kF1, kTab, kF1, kTab, kF1, kTab, kF1, kTab, kF1, kTab, kF1, kTab, kF1, kBackTab, kF1, kBackTab, kF1, kEsc});
  EXPECT_EQ(f.run(), FormEnd::Cancelled);
  EXPECT_EQ(f.asked, (std::vector<int>{kName, kNumber, kGroup, kOk, kCancel, kHelp, kName, kHelp, kCancel}));
}

TEST(Form, HotKeyGoesToTheFirstItemBearingIt) {
  SmallForm f;
  // Alt+O is on "~O~rigin" and "~O~K": the number field gets it, nothing is pressed.
  f.keys({InputEvent::alt('o'), kF1, InputEvent::alt('D'), kF1, InputEvent::alt('N'), kF1, InputEvent::alt('C')});
  EXPECT_EQ(f.run(), FormEnd::Cancelled) << "the Cancel button's hot key presses it";
  EXPECT_EQ(f.asked, (std::vector<int>{kNumber, kGroup, kName}));
  EXPECT_EQ(f.form.check(kGroup), 1) << "Alt+D also toggles";
}

TEST(Form, HelpButtonExplainsTheItemBeingWorkedOnOrItself) {
  SmallForm f;
  f.keys({kTab, InputEvent::alt('H'), kF1,                   // from the number field: about it, focus stays
          kBackTab, kBackTab, kEnter, kF1, kEsc});             // Help reached with Shift+Tab: about itself
  f.run();
  EXPECT_EQ(f.asked, (std::vector<int>{kNumber, kNumber, kHelp, kHelp}));
}

TEST(Form, FinishingAndCancelling) {
  struct Case {
    const char* name;
    std::vector<InputEvent> keys;
    FormEnd end;
  };
  const Case cases[] = {
      {"F10", {kF10}, FormEnd::Finished},
      {"EnterInAFieldStays", {kEnter, kEnter, kF10}, FormEnd::Finished},
      {"EnterOnOk", {kTab, kTab, kTab, kEnter}, FormEnd::Finished},
      {"EnterOnCancel", {kBackTab, kBackTab, kEnter}, FormEnd::Cancelled},
      {"Esc", {kEsc}, FormEnd::Cancelled},
      {"ClickOnOk", {InputEvent::click(12, 13)}, FormEnd::Finished},
      {"ClickOnCancel", {InputEvent::click(20, 13)}, FormEnd::Cancelled},
      {"ClickOnCloseMark", {InputEvent::click(13, 5)}, FormEnd::Cancelled},
      {"ClickOnTheGroupTogglesThenF10", {InputEvent::click(14, 10), kF10}, FormEnd::Finished},
  };
  for (const Case& c : cases) {
    SmallForm f;
    for (const InputEvent& e : c.keys) f.backend.push(e);
    EXPECT_EQ(f.run(), c.end) << c.name;
  }
}

TEST(Form, CheckItemKeepsItsByteUntilToggled) {
  struct Case {
    std::uint8_t loaded;
    std::vector<InputEvent> keys;
    std::uint8_t stored;
  };
  const InputEvent space = InputEvent::character(' ');
  const Case cases[] = {
      {2, {}, 2},
      {2, {InputEvent::alt('D'), InputEvent::alt('D')}, 1},
      {2, {InputEvent::alt('D')}, 0},
      {0, {kTab, kTab, space}, 1},
      {0, {kTab, kTab, space, kEnter, space}, 1},  // Enter goes on to OK; Space there does nothing
  };
  for (const Case& c : cases) {
    SmallForm f(c.loaded);
    for (const InputEvent& e : c.keys) f.backend.push(e);
    f.backend.push(kF10);
    EXPECT_EQ(f.run(), FormEnd::Finished);
    EXPECT_EQ(f.form.check(kGroup), c.stored) << int(c.loaded) << " after " << c.keys.size() << " keys";
  }
}

TEST(Form, CheckItemShowsItsState) {
  SmallForm f(2);
  f.keys({InputEvent::alt('D'), kEsc});
  f.run();
  EXPECT_EQ(row_of(f.backend.seen(0), 10, 13, 24), "[X] Delete  ");
  EXPECT_EQ(row_of(f.backend.seen(1), 10, 13, 24), "[ ] Delete  ");
}

TEST(Form, NumberOutOfRangeCannotBeLeft) {
  SmallForm f(0, 0);
  // 0 is shown as "0"; type 65536 after clearing it.
  f.keys({kTab, InputEvent::of(Key::Backspace)});
  for (char c : std::string("65536")) f.backend.push(InputEvent::character(static_cast<std::uint8_t>(c)));
  f.keys({kTab,                       // refused: the message box
          kEnter,                     // closes it
          kF1,                        // still in the number field
          kF10, InputEvent::character('o'),  // F10 refused as well
          InputEvent::of(Key::Backspace), kTab, kF1, kF10});
  EXPECT_EQ(f.run(), FormEnd::Finished);
  EXPECT_EQ(f.asked, (std::vector<int>{kNumber, kGroup}));
  EXPECT_EQ(f.form.number(kNumber), 6553);
  EXPECT_EQ(row_of(f.backend.seen(0), 7, 20, 21), "0 ");

  const CellBuffer& box = f.backend.seen(8);  // the box, waiting for its key
  EXPECT_TRUE(page_has(box, " Invalid Input! "));
  EXPECT_TRUE(page_has(box, " The number you entered is out of range. "));
  EXPECT_TRUE(page_has(box, " Enter a number in the following range: "));
  EXPECT_TRUE(page_has(box, " 0 - 65535 "));
  EXPECT_FALSE(page_has(f.backend.seen(9), "Invalid Input")) << "closed by Enter";
  EXPECT_TRUE(page_has(f.backend.seen(11), "Invalid Input")) << "F10 refused too";
}

TEST(Form, NumberLimitsAndEmptyField) {
  struct Case {
    const char* typed;
    long stored;
  };
  for (const Case& c : {Case{"65535", 65535}, Case{"", 0}, Case{"00012", 12}}) {
    SmallForm f(0, 123);
    f.keys({kTab, InputEvent::of(Key::Backspace), InputEvent::of(Key::Backspace), InputEvent::of(Key::Backspace)});
    for (const char* p = c.typed; *p; ++p) f.backend.push(InputEvent::character(static_cast<std::uint8_t>(*p)));
    f.keys({kTab, kF10});
    EXPECT_EQ(f.run(), FormEnd::Finished);
    EXPECT_EQ(f.form.number(kNumber), c.stored) << c.typed;
  }
}

// A new forum's numbers show 0: the first digit typed takes the place of
// that 0, or a five-digit number could not be typed without deleting first.
TEST(Form, DigitsTypedOverALoneZeroReplaceIt) {
  struct Case {
    std::vector<InputEvent> keys;  // after the focus reached the field
    long stored;
  };
  const InputEvent kHome = InputEvent::of(Key::Home);
  const Case cases[] = {
      {{InputEvent::character('6'), InputEvent::character('5'), InputEvent::character('5'),
        InputEvent::character('3'), InputEvent::character('5')},
       65535},
      {{kHome, InputEvent::character('1')}, 10},  // typed in front of the 0, it stays
  };
  for (const Case& c : cases) {
    SmallForm f(0, 0);
    f.keys({kTab});
    for (const InputEvent& e : c.keys) f.backend.push(e);
    f.keys({kTab, kF10});
    EXPECT_EQ(f.run(), FormEnd::Finished);
    EXPECT_EQ(f.form.number(kNumber), c.stored);
    EXPECT_TRUE(f.backend.tones().empty());
  }
}

TEST(Form, RefusedCharacterGivesTheShortBeep) {
  SmallForm f;
  f.keys({kTab, InputEvent::character('x'), kF10});
  f.run();
  EXPECT_EQ(f.form.number(kNumber), 7);
  EXPECT_EQ(f.backend.tones(), (std::vector<std::pair<int, int>>{{2000, 100}}));
}

TEST(Form, TextFieldTakesItsCaseRuleAndClickPlacesFocus) {
  SmallForm f;
  f.keys({InputEvent::click(23, 7)});  // the number field, behind its text
  for (char c : std::string("9")) f.backend.push(InputEvent::character(static_cast<std::uint8_t>(c)));
  f.keys({InputEvent::click(20, 6)});  // back to the name field
  for (char c : std::string("c.echo")) f.backend.push(InputEvent::character(static_cast<std::uint8_t>(c)));
  f.keys({kF10});
  EXPECT_EQ(f.run(), FormEnd::Finished);
  EXPECT_EQ(f.form.text(kName), "C.echo");
  EXPECT_EQ(f.form.number(kNumber), 79);
}

}  // namespace
}  // namespace ondrix::screen
