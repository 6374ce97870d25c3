/*
 * Drives the field with key events and checks the text, the outcome or the drawn cells afterwards.
 * Most cases start with the cursor behind the last character and insert mode on, which is how a
 * new field begins, so the key sequences move the cursor first where they need it elsewhere. The
 * scrolling test draws through a real window into a memory backend and reads the cells back.
 */
#include "screen/field_editor.h"

#include <gtest/gtest.h>

#include "screen/memory_backend.h"
#include "testing/recording_backend.h"

namespace ondrix::screen {
namespace {

// The rules themselves are platform::ascii's; here: the field applies its
// rule to the text it starts with and after every key.
TEST(FieldEditor, AppliesItsCaseRuleAfterEveryChange) {
  // Typing goes one key at a time, so the Proper case shows that N and E are lowered as they
  // arrive behind the O. The byte 0x84 is outside ASCII and must come through unchanged.
  const struct {
    CaseRule rule;
    const char* start;
    const char* after;  // after typing " oNE"
  } cases[] = {
      {CaseRule::Proper, "MY_ECHO", "My_echo One"},
      {CaseRule::Upper, "c:\\mail", "C:\\MAIL ONE"},
      {CaseRule::AsTyped, "Keep \x84 as is", "Keep \x84 as is oNE"},
  };
  for (const auto& c : cases) {
    FieldEditor f(c.start, 20, 40, c.rule);
    for (char ch : std::string_view(" oNE")) f.handle(InputEvent::character(static_cast<std::uint8_t>(ch)));
    EXPECT_EQ(f.text(), c.after) << c.start;
  }
}

// Runs the keys through a field 10 columns wide and returns only the text; the outcomes are
// dropped, so a refused key shows up just as unchanged text.
std::string edit(std::string start, std::initializer_list<InputEvent> keys, int max = 10) {
  FieldEditor f(std::move(start), 10, max);
  for (const InputEvent& e : keys) f.handle(e);
  return f.text();
}

TEST(FieldEditor, EditingKeys) {
  const InputEvent a = InputEvent::character('a');
  EXPECT_EQ(edit("abc", {InputEvent::of(Key::Left), InputEvent::character('X')}), "abXc");
  EXPECT_EQ(edit("abc", {InputEvent::of(Key::Home), InputEvent::character('X')}), "Xabc");
  EXPECT_EQ(edit("abc", {InputEvent::of(Key::Home), InputEvent::of(Key::End), a}), "abca");
  EXPECT_EQ(edit("abc", {InputEvent::of(Key::Backspace)}), "ab");
  EXPECT_EQ(edit("abc", {InputEvent::of(Key::Home), InputEvent::of(Key::Delete)}), "bc");
  // Home and Right put the cursor at 1 and Insert switches to overwriting. X and Y replace b and
  // c, then Z finds the end and is appended.
  EXPECT_EQ(edit("abc", {InputEvent::of(Key::Home), InputEvent::of(Key::Right), InputEvent::of(Key::Insert),
                         InputEvent::character('X'), InputEvent::character('Y'), InputEvent::character('Z')}),
            "aXYZ");  // overwrite replaces, then extends at the end
  // Two presses of Insert cancel out, so the character typed at the front is inserted.
  EXPECT_EQ(edit("abc", {InputEvent::of(Key::Insert), InputEvent::of(Key::Insert), InputEvent::of(Key::Home), a}),
            "aabc");
}

TEST(FieldEditor, RefusesWhatItCannotTake) {
  // Four characters with a limit of four: the text cannot grow, but it can still be overwritten.
  FieldEditor full("abcd", 4, 4);
  EXPECT_EQ(full.handle(InputEvent::character('e')), FieldEditor::Outcome::Refused);
  full.handle(InputEvent::of(Key::Home));
  EXPECT_EQ(full.handle(InputEvent::character('e')), FieldEditor::Outcome::Refused) << "insert into a full field";
  full.handle(InputEvent::of(Key::Insert));
  EXPECT_EQ(full.handle(InputEvent::character('e')), FieldEditor::Outcome::Changed) << "overwrite inside it";
  EXPECT_EQ(full.text(), "ebcd");
  // The overwrite left the cursor at 1, so Backspace takes the new e and leaves "bcd".
  EXPECT_EQ(full.handle(InputEvent::of(Key::Backspace)), FieldEditor::Outcome::Changed);
  full.handle(InputEvent::of(Key::Home));
  EXPECT_NE(full.handle(InputEvent::of(Key::Backspace)), FieldEditor::Outcome::Refused) << "no beep for nothing to remove";
  EXPECT_EQ(full.text(), "bcd");

  // The filter decides on each typed character, and a refused one leaves the text as it was.
  FieldEditor digits("", 5, 5, CaseRule::AsTyped, [](std::uint8_t c) { return c >= '0' && c <= '9'; });
  EXPECT_EQ(digits.handle(InputEvent::character('x')), FieldEditor::Outcome::Refused);
  EXPECT_EQ(digits.handle(InputEvent::character('7')), FieldEditor::Outcome::Changed);
  EXPECT_EQ(digits.text(), "7");
}

TEST(FieldEditor, ScrollsSidewaysToKeepTheCursorShown) {
  MemoryBackend backend;
  Screen screen(backend);
  WindowSpec spec;
  spec.x1 = 1, spec.y1 = 1, spec.x2 = 30, spec.y2 = 5;
  Window w(screen, spec);
  w.draw();
  // 18 characters in 10 columns: the view starts at character 9, which leaves six x, END and a
  // blank for the cursor.
  FieldEditor f(std::string(15, 'x') + "END", 10, 20);
  int cursor = f.draw(w, 1, 1, 0x1F);
  // Interior column 1, row 1 is screen column 2, row 2, because the window's frame takes the first
  // cell each way.
  EXPECT_EQ(row_of(screen.cells(), 2, 2, 11), "xxxxxxEND ");
  EXPECT_EQ(cursor, 10);  // the column behind the last character
  // Home moves the cursor before the first shown character, so the view jumps back to the start.
  f.handle(InputEvent::of(Key::Home));
  cursor = f.draw(w, 1, 1, 0x1F);
  EXPECT_EQ(row_of(screen.cells(), 2, 2, 11), "xxxxxxxxxx");
  EXPECT_EQ(cursor, 1);

  FieldEditor fixed("ABCDE", 5, 5);  // as wide as it may get: never scrolls
  cursor = fixed.draw(w, 1, 2, 0x1F);
  EXPECT_EQ(row_of(screen.cells(), 3, 2, 6), "ABCDE");
  // The cursor is behind the E, but with no column to spare it is drawn on the E itself.
  EXPECT_EQ(cursor, 5);
}

}  // namespace
}  // namespace ondrix::screen
