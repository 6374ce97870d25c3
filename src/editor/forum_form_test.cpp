/*
 * Drives the forum form with queued keys and checks both the record it leaves and the pages it
 * draws. Each run queues its keys first, ending with one that closes the form, then calls run,
 * which also checks that no key is left over. The recording backend keeps the page seen at each
 * key read, counted from 0, so the layout and help tests can look at the screen between two keys.
 */
#include "editor/forum_form.h"

#include <gtest/gtest.h>

#include "testing/recording_backend.h"

namespace ondrix::editor {
namespace {

using screen::InputEvent;
using screen::Key;

const InputEvent kTab = InputEvent::of(Key::Tab);
const InputEvent kF1 = InputEvent::of(Key::F1);
const InputEvent kF10 = InputEvent::of(Key::F10);
const InputEvent kEsc = InputEvent::of(Key::Esc);

// One form session with its own screen and a record that starts blank unless the test fills it.
// The backend is declared before the screen because the screen is built on it.
struct FormRun {
  screen::RecordingBackend backend;
  screen::Screen screen{backend};
  config::ForumRecord record;

  // Returns the run itself, so keys and typed text can be chained in the order the form will read
  // them.
  FormRun& keys(std::initializer_list<InputEvent> events) {
    backend.push(events);
    return *this;
  }
  FormRun& type(std::string_view text) {
    backend.type(text);
    return *this;
  }
  bool run(std::string_view title = " Edit a Forum ") {
    bool ok = edit_forum(screen, record, title);
    EXPECT_EQ(backend.pending(), 0u) << "the form ended before every key was used";
    return ok;
  }
};

// Values picked so that the form's rules show: a name in capitals that the case rule changes, one
// path with a closing backslash and one without, and a check byte of 2, which is set but is not 1.
config::ForumRecord sample() {
  config::ForumRecord r;
  r.set_area_name("MY_ECHO");
  r.set_msg_file_name("GENERAL.MSG");
  r.set_host_path("C:\\QBOX\\");
  r.set_fido_path("D:\\ECHO");
  r.set_origin_line("Small letters stay");
  r.set_orig_net(250);
  r.set_orig_node(12);
  r.set_dest_net(251);
  r.set_dest_node(3);
  r.set_delete_imported_byte(2);
  return r;
}

TEST(ForumForm, TabVisitsTheFieldsInOrderAndWraps) {
  // A '5' typed after k Tabs lands in the k-th item and nowhere else.
  using R = config::ForumRecord;
  struct Case {
    int tabs;
    // Makes on the expected record the one change that the typed digit should cause.
    std::function<void(R&)> expect;
  };
  // The form has 13 items, so 13 Tabs come back to the first. The counts 10 to 12 would stop on
  // the buttons and are left out.
  const Case cases[] = {
      {0, [](R& r) { r.set_area_name("5"); }},      {1, [](R& r) { r.set_msg_file_name("5"); }},
      {2, [](R& r) { r.set_origin_line("5"); }},    {3, [](R& r) { r.set_host_path("5\\"); }},
      {4, [](R& r) { r.set_fido_path("5\\"); }},    {5, [](R&) {}},  // the check box takes no characters
      {6, [](R& r) { r.set_orig_net(5); }},         {7, [](R& r) { r.set_orig_node(5); }},
      {8, [](R& r) { r.set_dest_net(5); }},         {9, [](R& r) { r.set_dest_node(5); }},
      {13, [](R& r) { r.set_area_name("5"); }},
  };
  for (const Case& c : cases) {
    FormRun f;
    for (int i = 0; i < c.tabs; ++i) f.keys({kTab});
    f.type("5").keys({kF10});
    EXPECT_TRUE(f.run());
    R expected;
    // A blank record leaves the form with "\" in both paths, whichever field was typed in.
    expected.set_host_path("\\");
    expected.set_fido_path("\\");
    c.expect(expected);
    // Compares the whole record, so a digit that also reached a second field would fail the case.
    EXPECT_EQ(f.record, expected) << c.tabs << " tabs";
  }
}

TEST(ForumForm, AltOGoesToOriginNetNotToOk) {
  FormRun f;
  // Had Alt+O pressed OK, the form would have ended there and left the other keys unread.
  f.keys({InputEvent::alt('O')}).type("7").keys({InputEvent::alt('S')}).type("9").keys({kF10});
  EXPECT_TRUE(f.run());
  EXPECT_EQ(f.record.orig_net(), 7);
  EXPECT_EQ(f.record.dest_node(), 9);
}

TEST(ForumForm, CaseRulesApplyToTypedAndLoadedText) {
  // A letter after digits still counts as the start of a word: "123abc" becomes "123Abc".
  FormRun typed;
  typed.type("123abc def").keys({kTab}).type("general").keys({kTab}).type("Keep small").keys({kTab}).type("c:\\mail\\");
  typed.keys({kF10});
  EXPECT_TRUE(typed.run());
  EXPECT_EQ(typed.record.area_name(), "123Abc Def");
  EXPECT_EQ(typed.record.msg_file_name(), "GENERAL");
  EXPECT_EQ(typed.record.origin_line(), "Keep small");
  EXPECT_EQ(typed.record.host_path(), "C:\\MAIL\\");

  // A dot does not start a new word, so the e stays small; nor does the underscore in "My_echo"
  // below.
  FormRun echo;
  echo.type("c.echo").keys({kF10});
  echo.run();
  EXPECT_EQ(echo.record.area_name(), "C.echo");

  // F10 alone, with nothing typed: the case rule already works on the loaded text.
  FormRun loaded;
  loaded.record = sample();
  loaded.keys({kF10});
  EXPECT_TRUE(loaded.run());
  EXPECT_EQ(loaded.record.area_name(), "My_echo");
  EXPECT_EQ(loaded.record.origin_line(), "Small letters stay");
}

TEST(ForumForm, BackslashRuleAfterOkAndAfterCancel) {
  FormRun ok;
  ok.keys({kTab, kTab, kTab}).type("C:\\MAIL").keys({kF10});
  EXPECT_TRUE(ok.run());
  EXPECT_EQ(ok.record.host_path(), "C:\\MAIL\\");
  EXPECT_EQ(ok.record.fido_path(), "\\");

  // Cancel stores nothing typed, the name keeps its capitals, only the path gains its backslash.
  for (InputEvent cancel : {kEsc, InputEvent::alt('A'), InputEvent::click(15, 7)}) {
    // The click at 15,7 is on the top border, three columns right of the corner at 12,7, where the
    // close mark is.
    FormRun f;
    f.record = sample();
    f.type("typed").keys({cancel});
    EXPECT_FALSE(f.run());
    config::ForumRecord expected = sample();
    expected.set_fido_path("D:\\ECHO\\");
    EXPECT_EQ(f.record, expected) << describe(cancel);
  }

  // The same start as adding a forum: even a cancelled blank record comes back with "\" in both
  // paths.
  FormRun blank;
  blank.keys({kEsc});
  EXPECT_FALSE(blank.run(" Input New Area "));
  config::ForumRecord expected;
  expected.set_host_path("\\");
  expected.set_fido_path("\\");
  EXPECT_EQ(blank.record, expected);
}

TEST(ForumForm, OriginLineTakesFiftyCharactersAndBeepsAtTheFiftyFirst) {
  FormRun f;
  // Five runs of ten characters. The mix of small and capital letters also shows that the text is
  // kept as typed.
  const std::string fifty = "abcdefghij" "ABCDEFGHIJ" "0123456789" "klmnopqrst" "KLMNOPQRST";
  f.keys({InputEvent::alt('R')}).type(fifty + "X").keys({kF10});
  f.run();
  EXPECT_EQ(f.record.origin_line(), fifty);
  // Exactly one tone: the fifty accepted characters are silent and only the X beeps.
  EXPECT_EQ(f.backend.tones(), (std::vector<std::pair<int, int>>{{2000, 100}}));
}

TEST(ForumForm, NumbersAndCheckByteRoundTrip) {
  // OK with nothing touched may change just two things in the sample: the name's case and the
  // missing backslash.
  FormRun untouched;
  untouched.record = sample();
  untouched.keys({kF10});
  untouched.run();
  config::ForumRecord expected = sample();
  expected.set_area_name("My_echo");
  expected.set_fido_path("D:\\ECHO\\");
  EXPECT_EQ(untouched.record, expected) << "2 stays 2, numbers as loaded";

  FormRun twice;
  twice.record = sample();
  // The first Alt+D clears the loaded 2 and the second sets the box again, which gives 1: the old
  // value is not remembered. Alt+E then moves to Destination Net.
  twice.keys({InputEvent::alt('D'), InputEvent::alt('D'), InputEvent::alt('E')});
  // One Backspace for each digit of the loaded 251, so that 65535, the top of the range, is typed
  // into an empty field.
  twice.keys({InputEvent::of(Key::Backspace), InputEvent::of(Key::Backspace), InputEvent::of(Key::Backspace)});
  twice.type("65535").keys({kF10});
  twice.run();
  EXPECT_EQ(twice.record.delete_imported_byte(), 1);
  EXPECT_EQ(twice.record.dest_net(), 65535);
}

// The window, its key line, and every item where it belongs: a label ends one
// column before its field (screen column = window column 12 + the item's
// interior column). The check item shows the loaded byte, on or off.
TEST(ForumForm, EveryItemAndLabelAtItsPlace) {
  // 2 stands for the box being on, to show that a byte other than 1 is drawn as checked too.
  for (const auto& [delete_byte, check] : {std::pair{0, "[ ]"}, std::pair{2, "[X]"}}) {
    SCOPED_TRACE(delete_byte);
    FormRun f;
    config::ForumRecord& r = f.record;
    r.set_area_name("MY_ECHO");
    r.set_msg_file_name("MSGF");
    r.set_origin_line("Orig");
    r.set_host_path("H:\\");
    r.set_fido_path("F:\\");
    r.set_orig_net(11);
    r.set_orig_node(22);
    r.set_dest_net(33);
    r.set_dest_node(44);
    r.set_delete_imported_byte(static_cast<std::uint8_t>(delete_byte));
    f.keys({kEsc});
    f.run();
    // Page 0 is what was on the screen when Esc, the only key, was read: the form as first drawn.
    const screen::CellBuffer& page = f.backend.seen(0);
    EXPECT_EQ(page.ch(12, 7), 0xDA) << "single-line frame from 12,7";
    EXPECT_EQ(page.ch(68, 23), 0xD9) << "to 68,23";
    EXPECT_NE(screen::row_of(page, 7).find(" Edit a Forum "), std::string::npos);
    struct Case {
      std::string label;  // empty for a button
      int col, row;       // interior position of the field or button
      std::string shown;  // what the field or button starts with
    };
    // The name is expected as "My_echo" because the form shows loaded text with its case rule
    // applied. The numbers stand at the left of a field five columns wide, so "11" is followed by
    // three blanks.
    const Case cases[] = {
        {"Fido Name", 15, 1, "My_echo"},      {"Msg File", 15, 2, "MSGF"},
        {"Origin Line", 15, 3, "Orig"},       {"Path to QBOX", 15, 4, "H:\\"},
        {"Path to Fido", 15, 5, "F:\\"},      {"", 15, 7, std::string(check) + " Delete Imported msgs"},
        {"Origin Net", 14, 10, "11   "},      {"Origin Node", 14, 11, "22   "},
        {"Destination Net", 48, 10, "33   "}, {"Destination Node", 48, 11, "44   "},
        {"", 9, 13, "   OK   "},              {"", 23, 13, " Cancel "},
        {"", 37, 13, "  Help  "},
    };
    for (const Case& c : cases) {
      // Adds the window's corner at 12,7: Origin Net at 14,10 is looked for at screen column 26,
      // row 17.
      const int col = 12 + c.col, row = 7 + c.row;
      // row_of includes both end columns, hence the - 1.
      EXPECT_EQ(screen::row_of(page, row, col, col + static_cast<int>(c.shown.size()) - 1), c.shown) << c.shown;
      if (c.label.empty()) continue;
      // "Fido Name" has 9 letters and its field starts at screen column 27, so the label starts at
      // 27 - 9 - 1 = 17. The comparison runs from 16 to 26 and so covers the blank on each side.
      const int label_col = col - static_cast<int>(c.label.size()) - 1;
      EXPECT_EQ(screen::row_of(page, row, label_col - 1, col - 1), " " + c.label + " ") << c.label;
    }
    // The Options box: 25 columns inside, from row 6 to row 9 of the window.
    EXPECT_EQ(page.ch(26, 13), 0xDA);
    // Ten columns: one piece of the border line, then the title with its blanks.
    EXPECT_EQ(screen::row_of(page, 13, 27, 36), "\xC4 Options ");
    EXPECT_EQ(page.ch(52, 16), 0xD9);
    EXPECT_EQ(screen::row_of(page, 22, 23, 54), "Press TAB to move between fields");
    EXPECT_EQ(page.attr(23, 22), 0x4F);
  }
}

// The help pane of the focused item: its lines, exactly as listed, at the
// first column inside the border, between two empty lines, and the OK button
// under them. Items without help (the numbers, the buttons) open no pane.
TEST(ForumForm, HelpPanesShowTheirTextsExactly) {
  using Lines = std::vector<std::string>;
  // Written out again instead of taken from help_lines, so that an unintended change to the form's
  // table fails here. The order is that of the item numbers, since the loop indexes it by item.
  const Lines texts[] = {
      {" Fido Name : The proper  ", " Fidonet name of the echo. ", " This is the same name used ",
       " in your AREAS.BBS file."},
      {" Message File : The name ", " of the Quillbox message ", " file.  This is defined  ",
       " in the Quillbox config  ", " program under Forum     ", " setup."},
      {" Origin Line : This line ", " is appended to every ", " message exported from ", " your system.  50 Chars",
       " maximum."},
      {" Quillbox Path : The full ", " directory specification of ", " where the Quillbox message ", " are kept."},
      {" Fido Path : The full ", " directory specification ", " of where the Fido message ",
       " files are kept.  This ", " must be different for ", " each forum exported."},
      {" Delete Imported msgs : ", " Turning on this option ", " will cause all of the ",
       " Fido message files to be ", " deleted after they are ", " written to the Quillbox ", " message bases."},
  };
  for (int item = kFidoName; item <= kHelpButton; ++item) {
    SCOPED_TRACE(item);
    FormRun f;
    // Focus starts on item 0, so as many Tabs as the item's number lead to it.
    for (int i = 0; i < item; ++i) f.keys({kTab});
    if (item > kOptions) {
      // With no pane open, Esc goes to the form itself and ends it.
      f.keys({kF1, kEsc});
      f.run();
      // The Tabs are reads 0 to item - 1, so F1 is read at page `item` and Esc at the next. For
      // item 6 those are pages 6 and 7, and equal pages mean that F1 drew nothing.
      const std::size_t at_f1 = static_cast<std::size_t>(item);
      EXPECT_EQ(f.backend.seen(at_f1 + 1), f.backend.seen(at_f1)) << "no pane opened";
      EXPECT_EQ(f.backend.tones().size(), 0u);
      continue;
    }
    const Lines& lines = texts[item];
    // The o presses OK in the pane; the Esc after it is then left for the form.
    f.keys({kF1, InputEvent::character('o'), kEsc});
    f.run();
    // The page on which the o was read, with the pane still open.
    const screen::CellBuffer& page = f.backend.seen(static_cast<std::size_t>(item) + 1);
    int title_row = 0, title_col = 0;
    // The pane is found by its title, so the test does not depend on where the box is placed. Rows
    // and columns count from 1 while find counts from 0, hence the + 1.
    for (int r = 1; r <= screen::kRows && !title_row; ++r) {
      std::size_t at = screen::row_of(page, r).find(" Help ");
      if (at != std::string::npos) title_row = r, title_col = static_cast<int>(at) + 1;
    }
    ASSERT_GT(title_row, 0);
    // Walks left along the title row to the pane's corner. It stops at column 1 at the latest, and
    // the assertion below then fails if no corner was met.
    int left = title_col;
    while (left > 1 && page.ch(left, title_row) != 0xDA) --left;
    ASSERT_EQ(page.ch(left, title_row), 0xDA);
    EXPECT_EQ(screen::row_of(page, title_row + 1, left + 1, left + 6), "      ");
    // Each comparison starts on the border column itself, which proves that the text begins right
    // beside it with no extra indent.
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(screen::row_of(page, title_row + 2 + static_cast<int>(i), left, left + static_cast<int>(lines[i].size())),
                "\xB3" + lines[i]);
    // The title row, the empty line and the texts come first, so four lines of text put the
    // closing empty line at title_row + 6.
    int after = title_row + 2 + static_cast<int>(lines.size());
    EXPECT_EQ(screen::row_of(page, after, left + 1, left + 6), "      ");
    EXPECT_NE(screen::row_of(page, after + 1).find("OK"), std::string::npos);
    // The page when Esc is read must equal the one before F1, so closing the pane has to restore
    // everything it covered.
    EXPECT_EQ(f.backend.seen(static_cast<std::size_t>(item) + 2), f.backend.seen(static_cast<std::size_t>(item)))
        << "o closes it and gives the form back";
  }
}

}  // namespace
}  // namespace ondrix::editor
