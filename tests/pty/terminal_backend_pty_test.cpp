// The terminal backend end to end: a small program drawing through it, run in
// a pseudo-terminal and read back by a real terminal emulator.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "pty/pty_session.h"
#include "screen/cp437.h"

namespace ondrix::pty {
namespace {

// Without arguments the probe logs the events it reads from row 7 down until q. "hide" also hides
// the cursor, and "busy" redraws the page without reading keys.
PtyOptions probe(std::vector<std::string> args = {}) {
  PtyOptions o;
  o.argv = {ONDRIX_TERMINAL_PROBE};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  return o;
}

// The probe's page is complete once its bottom-right cell is drawn and the
// cursor has gone to 1,20.
bool page_complete(PtySession& s) {
  // Fits an unshifted page only; in a terminal wider than 81 columns the page moves to the middle,
  // and the tests there wait for the shifted cells instead. It also fails after a normal end,
  // since the probe blanks the Z before it leaves.
  return s.wait_until([](const PtySession& p) { return p.cell(80, 25).ch == U'Z' && p.cursor() == std::make_pair(1, 20); });
}

void expect_colours(const PtySession& s, int col, int row, int fg, int bg) {
  PtyCell c = s.cell(col, row);
  EXPECT_EQ(c.fg, fg) << "foreground of " << col << "," << row << "\n" << s.screen_dump();
  EXPECT_EQ(c.bg, bg) << "background of " << col << "," << row;
}

TEST(TerminalBackend, GlyphsArriveAsUnicodeInTheirColours) {
  PtySession s(probe());
  ASSERT_TRUE(s.wait_for_text("Events (colour):")) << s.screen_dump();
  ASSERT_TRUE(page_complete(s)) << s.screen_dump();
  for (int code = 0; code < 32; ++code)
    EXPECT_EQ(s.cell(code + 1, 1).ch, screen::cp437_to_unicode(static_cast<std::uint8_t>(code))) << "code " << code;
  EXPECT_EQ(s.cell(1, 2).ch, U'\u2593');
  EXPECT_EQ(s.cell(2, 2).ch, U'\u2588');
  EXPECT_EQ(s.cell(3, 2).ch, U'\u25A0');
  // Yellow is DOS colour 14, which is ANSI 11; blue is 1, which is ANSI 4.
  expect_colours(s, 1, 2, 11, 4);  // yellow on blue
  expect_colours(s, 2, 2, 9, 1);   // light red on red
  expect_colours(s, 3, 2, 10, 0);  // light green, blinking
  EXPECT_TRUE(s.cell(3, 2).blink);
  EXPECT_FALSE(s.cell(2, 2).blink);
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int c = 0; c < 16; ++c) expect_colours(s, c + 1, 4, ansi[c], 0);
  // Row 5 holds blanks in white (15) on the eight dark backgrounds, so the foreground is checked
  // even where no glyph shows it.
  for (int c = 0; c < 8; ++c) expect_colours(s, c + 1, 5, 15, ansi[c]);
  EXPECT_EQ(s.cell(80, 25).ch, U'Z');
  EXPECT_EQ(s.cursor(), std::make_pair(1, 20));
}

TEST(TerminalBackend, ControlBytesInCellsNeverReachTheTerminalRaw) {
  PtySession s(probe());
  ASSERT_TRUE(page_complete(s)) << s.screen_dump();
  // ESC, BEL and the 8-bit CSI shown as glyphs; nothing turned red, no bell, nothing cleared.
  EXPECT_EQ(s.text(3), "A\u2190[31mB\u2022\u00A22J") << s.screen_dump();
  // Had the ESC [31m been obeyed, the B would be red (1) instead of light grey (7).
  for (int col = 1; col <= 10; ++col) expect_colours(s, col, 3, 7, 0);
  EXPECT_EQ(s.bells(), 0);
  EXPECT_EQ(s.cell(1, 2).ch, U'\u2593');
}

TEST(TerminalBackend, KeysAndClicksAreDecoded) {
  PtySession s(probe());
  ASSERT_TRUE(page_complete(s)) << s.screen_dump();
  EXPECT_TRUE(s.mouse_reporting());
  struct Step {
    std::string bytes;
    const char* shown;
  };
  // The two bytes of e acute are one UTF-8 character, logged by its code page 437 number, 130. In
  // a mouse report 0 is the left button, then come column and row, with M for the press and m for
  // the release.
  const Step steps[] = {
      {"\x1bx", "Alt+X"},
      {PtySession::f_key(10), "F10"},
      {PtySession::f_key(1), "F1"},
      {"\x1b[Z", "ShiftTab"},
      {"\x1b[6~", "PageDown"},
      {"\x1b", "Esc"},  // alone: after the escape delay
      {"\xc3\xa9", "Char 130"},
      {"\x1b[<0;12;5M\x1b[<0;12;5m", "MouseClick 12,5"},
      {"\x1b[<0;30;8M\x1b[<0;30;8m\x1b[<0;30;8M\x1b[<0;30;8m", "MouseDoubleClick 30,8"},
  };
  for (const auto& step : steps) {
    // A lone ESC could also begin a longer sequence, so its step has to show "Esc" before the next
    // bytes go out.
    s.send(step.bytes);
    EXPECT_TRUE(s.wait_for_text(step.shown)) << step.shown << "\n" << s.screen_dump();
  }
  // Each key exactly once, in order, nothing extra.
  EXPECT_EQ(s.text(7), "Alt+X");
  // Nine steps give ten log lines, because the double click logs a single click first: Esc is the
  // sixth line, on row 12, and the double click is the tenth, on row 16. The probe keeps ten
  // lines, so nothing has scrolled away.
  EXPECT_EQ(s.text(12), "Esc");
  EXPECT_EQ(s.text(14), "MouseClick 12,5");
  EXPECT_EQ(s.text(15), "MouseClick 30,8");
  EXPECT_EQ(s.text(16), "MouseDoubleClick 30,8");
  EXPECT_EQ(s.text(17), "");
}

TEST(TerminalBackend, AnUpdateSendsOnlyWhatChanged) {
  PtySession s(probe());
  ASSERT_TRUE(page_complete(s)) << s.screen_dump();
  const std::size_t page = s.bytes_received();
  s.send("\x1bx");
  ASSERT_TRUE(s.wait_for_text("Alt+X")) << s.screen_dump();
  // Drawing the new line moves the cursor away from 1,20; its return marks the end of the update,
  // so the count below includes the bytes that put it back.
  ASSERT_TRUE(s.wait_for_cursor(1, 20)) << s.screen_dump();
  const std::size_t update = s.bytes_received() - page;
  // Shows that the first count covers a whole page, without which the small update would prove
  // little.
  EXPECT_GT(page, 500u);
  EXPECT_LT(update, 100u) << "one changed line cost " << update << " bytes, the page " << page;
  EXPECT_EQ(s.cell(80, 25).ch, U'Z');
}

TEST(TerminalBackend, PageStaysOnTheNormalScreenAfterTheEnd) {
  PtyOptions o = probe({"hide"});
  // The emulator offers an alternate screen here, so staying off it is the program's doing.
  ASSERT_TRUE(o.altscreen);
  PtySession s(o);
  ASSERT_TRUE(page_complete(s)) << s.screen_dump();
  EXPECT_FALSE(s.in_altscreen());
  EXPECT_FALSE(s.cursor_visible());
  s.send("q");
  ASSERT_EQ(s.wait_for_exit(), 0) << s.screen_dump();
  EXPECT_FALSE(s.in_altscreen());
  EXPECT_EQ(s.text(6), "Events (colour):") << s.screen_dump();
  EXPECT_EQ(s.cell(1, 2).ch, U'\u2593');
  EXPECT_EQ(s.cursor(), std::make_pair(1, 20)) << s.screen_dump();
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_FALSE(s.mouse_reporting());
}

TEST(TerminalBackend, AbortStillGivesTheTerminalBack) {
  PtySession s(probe({"hide"}));
  ASSERT_TRUE(page_complete(s)) << s.screen_dump();
  ASSERT_FALSE(s.cursor_visible());
  // The probe calls std::abort on k, which runs no destructors, so the normal clean-up at the end
  // of main cannot be what restores the terminal.
  s.send("k");
  ASSERT_EQ(s.wait_for_exit(), 128 + SIGABRT) << s.screen_dump();
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_FALSE(s.mouse_reporting());
  EXPECT_EQ(s.cell(1, 2).ch, U'\u2593');
}

// Under AddressSanitizer these three are the sanitizer's: it reports and ends
// the program itself.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerOwnsFaults = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The __has_feature test stands on a line of its own because a compiler without it could not parse
// the expression, even behind a defined() in the same condition.
constexpr bool kSanitizerOwnsFaults = true;
#else
constexpr bool kSanitizerOwnsFaults = false;
#endif
#else
constexpr bool kSanitizerOwnsFaults = false;
#endif

// Every signal of the crash kind, whoever sends it, leaves a usable terminal.
TEST(TerminalBackend, CrashSignalsStillGiveTheTerminalBack) {
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU}) {
    // The sanitizer handles these three itself, so the exit status would not be the one expected
    // below.
    if (kSanitizerOwnsFaults && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE)) continue;
    SCOPED_TRACE(strsignal(sig));
    PtySession s(probe({"hide"}));
    ASSERT_TRUE(page_complete(s)) << s.screen_dump();
    // Hidden cursor and mouse reports are confirmed first; otherwise the checks after the end
    // could pass without anything having been restored.
    ASSERT_FALSE(s.cursor_visible());
    ASSERT_TRUE(s.mouse_reporting());
    ::kill(s.pid(), sig);
    // The program must still die of the signal it was sent, not turn it into a normal exit:
    // SIGSEGV (11) gives 139.
    ASSERT_EQ(s.wait_for_exit(), 128 + sig) << s.screen_dump();
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_FALSE(s.mouse_reporting());
  }
}

TEST(TerminalBackend, OneBellForEachTone) {
  PtySession s(probe());
  ASSERT_TRUE(page_complete(s)) << s.screen_dump();
  s.send("b");
  // The probe beeps before it logs the key, so the bells are counted once the line for b
  // (character 98) shows.
  ASSERT_TRUE(s.wait_for_text("Char 98")) << s.screen_dump();
  EXPECT_EQ(s.bells(), 2);  // the beep is two tones
}

TEST(TerminalBackend, SmallTerminalGetsAMessageUntilItIsLargeEnough) {
  PtyOptions o = probe();
  o.cols = 60;
  o.rows = 20;
  PtySession s(o);
  ASSERT_TRUE(s.wait_for_text("Ondrix needs a terminal of at least 80x24; this one is 60x20")) << s.screen_dump();
  // This wait is meant to run out: for 300 ms no part of the page may appear beside the message.
  EXPECT_FALSE(s.wait_for_text("Events", 300ms));
  s.resize(80, 25);
  ASSERT_TRUE(page_complete(s)) << s.screen_dump();
  EXPECT_TRUE(s.wait_for_text("Resize")) << "the program is told, so it can draw again";
  // A timeout of 0ms looks at the screen as it stands instead of waiting for the text to come.
  EXPECT_FALSE(s.wait_for_text("Ondrix needs", 0ms)) << s.screen_dump();
  EXPECT_EQ(s.cell(1, 2).ch, U'\u2593');
  EXPECT_EQ(s.cell(80, 25).ch, U'Z');
  // One column too few is enough to bring the message back, however many rows there are.
  s.resize(79, 30);
  ASSERT_TRUE(s.wait_for_text("this one is 79x30")) << s.screen_dump();
  s.resize(100, 30);  // the page in the middle: 10 columns and 2 rows in
  ASSERT_TRUE(s.wait_until([](const PtySession& p) { return p.cell(90, 27).ch == U'Z'; })) << s.screen_dump();
  EXPECT_EQ(s.cell(11, 4).ch, U'\u2593');
  EXPECT_FALSE(s.wait_for_text("Ondrix needs", 0ms)) << s.screen_dump();
}

TEST(TerminalBackend, LargerTerminalHasThePageInItsMiddle) {
  PtyOptions o = probe();
  o.cols = 132;
  o.rows = 43;
  PtySession s(o);
  const int dc = 26, dr = 9;  // (132 - 80) / 2, (43 - 25) / 2
  ASSERT_TRUE(s.wait_until([&](const PtySession& p) {
    return p.cell(80 + dc, 25 + dr).ch == U'Z' && p.cursor() == std::make_pair(1 + dc, 20 + dr);
  })) << s.screen_dump();
  EXPECT_EQ(s.cell(1 + dc, 2 + dr).ch, U'\u2593');
  expect_colours(s, 1 + dc, 2 + dr, 11, 4);
  // text() removes trailing blanks but keeps leading ones, so the 26 columns of margin are part of
  // the expected row.
  EXPECT_EQ(s.text(6 + dr), std::string(dc, ' ') + "Events (colour):");
  EXPECT_EQ(s.text(1), "") << "nothing above the page";
  EXPECT_EQ(s.text(43), "") << "nothing below it";
  // Smaller again: back to the corner, nothing left of the old place.
  s.resize(90, 25);
  // The margin is now (90 - 80) / 2 = 5 columns and no rows, which puts the page's corner cell Z
  // at 85,25 and its first column at 6.
  ASSERT_TRUE(s.wait_until([](const PtySession& p) { return p.cell(85, 25).ch == U'Z'; })) << s.screen_dump();
  EXPECT_EQ(s.cell(6, 2).ch, U'\u2593');
  EXPECT_EQ(s.cell(5, 2).ch, U' ');
  s.send("q");
  ASSERT_EQ(s.wait_for_exit(), 0) << s.screen_dump();
  EXPECT_EQ(s.cursor(), std::make_pair(1, 20)) << "the prompt comes back below the page, at the left edge";
}

TEST(TerminalBackend, ResizeDuringARunWithoutKeysRedrawsThePage) {
  // The busy run makes 1000 rounds with a 10 ms pause, at least 10 seconds, and never calls
  // read_event, so the new size has to be noticed while drawing.
  PtySession s(probe({"busy"}));
  ASSERT_TRUE(s.wait_for_text("Busy")) << s.screen_dump();
  s.resize(60, 20);
  ASSERT_TRUE(s.wait_for_text("this one is 60x20")) << s.screen_dump();
  s.resize(80, 25);
  ASSERT_TRUE(page_complete(s)) << s.screen_dump();
  EXPECT_EQ(s.cell(1, 2).ch, U'\u2593');
  EXPECT_FALSE(s.wait_for_text("Ondrix needs", 0ms)) << s.screen_dump();
}

TEST(TerminalBackend, FewerColoursAndMonochrome) {
  struct Case {
    const char* term;
    bool no_color;
    const char* label;
    // The expected cells list glyph, foreground, background, bold, blink, reverse and underline,
    // in that order. With eight colours yellow becomes 3 plus bold; without colours the brightness
    // stays as bold and a light grey background becomes reverse video.
    PtyCell yellow_on_blue;  // attr 0x1E
    PtyCell black_on_grey;   // attr 0x70
  };
  const Case cases[] = {
      {"xterm", false, "Events (colour):", {U'\u2593', 3, 4, true}, {U'R', 0, 7, false}},
      {"xterm-256color", true, "Events (mono):", {U'\u2593', -1, -1, true}, {U'R', -1, -1, false, false, true}},
      {"vt100", false, "Events (mono):", {U'\u2593', -1, -1, true}, {U'R', -1, -1, false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term) + (c.no_color ? " NO_COLOR" : ""));
    PtyOptions o = probe();
    o.term = c.term;
    // The session removes NO_COLOR from the inherited environment by default, so a case that needs
    // it sets it here.
    if (c.no_color) o.env = {{"NO_COLOR", "1"}};
    PtySession s(o);
    // The label comes from the probe's own colour() answer, so a wrong choice of mode fails here,
    // before single cells are compared.
    ASSERT_TRUE(s.wait_for_text(c.label)) << s.screen_dump();
    ASSERT_TRUE(page_complete(s)) << s.screen_dump();
    for (auto [col, want] : {std::pair{1, c.yellow_on_blue}, std::pair{4, c.black_on_grey}}) {
      PtyCell got = s.cell(col, 2);
      EXPECT_EQ(got.ch, want.ch);
      EXPECT_EQ(got.fg, want.fg) << "column " << col;
      EXPECT_EQ(got.bg, want.bg) << "column " << col;
      EXPECT_EQ(got.bold, want.bold) << "column " << col;
      EXPECT_EQ(got.reverse, want.reverse) << "column " << col;
    }
  }
}

// Without colours the bar still shows how far it is, a shadow is no
// brighter than what it covers, a hot key and the focus stand out.
TEST(TerminalBackend, MonochromeShowsProgressHotKeysAndFocus) {
  for (const bool no_color : {false, true}) {
    SCOPED_TRACE(no_color ? "NO_COLOR" : "vt100");
    PtyOptions o = probe();
    o.term = no_color ? "xterm-256color" : "vt100";
    if (no_color) o.env = {{"NO_COLOR", "1"}};
    PtySession s(o);
    ASSERT_TRUE(s.wait_for_text("Events (mono):")) << s.screen_dump();
    ASSERT_TRUE(page_complete(s)) << s.screen_dump();
    for (int col = 3; col <= 36; ++col) {
      const PtyCell c = s.cell(col, 18);
      EXPECT_EQ(c.ch, U'\u2593');
      // The bar has 34 cells from column 3 to 36 and the first 20 are done, so column 22 is the
      // last in reverse. Yellow and white on black are both bright, and bold alone could not tell
      // them apart.
      EXPECT_EQ(c.reverse, col < 23) << "bar cell " << col - 2 << (col < 23 ? " is done" : " is track");
      EXPECT_EQ(c.fg, -1);
    }
    EXPECT_TRUE(s.cell(30, 18).bold) << "the track is bright";
    // Dark grey is colour 8, in the bright half of the palette, yet a shadow in bold would stand
    // out more than the text it covers.
    EXPECT_FALSE(s.cell(1, 19).bold) << "a shadow is not bright";
    EXPECT_FALSE(s.cell(1, 19).reverse);
    const PtyCell hot = s.cell(4, 19), label = s.cell(5, 19);
    EXPECT_TRUE(label.reverse);
    EXPECT_TRUE(hot.reverse);
    // The two differ in foreground alone, red against black on the same light grey, which is lost
    // without colours.
    EXPECT_TRUE(hot.underline && !label.underline) << "the label's hot key is underlined";
    // Both are white text, on blue and on cyan, so the background is all that marks the focus.
    const PtyCell field = s.cell(12, 19), focus = s.cell(20, 19);
    EXPECT_FALSE(field.reverse);
    EXPECT_TRUE(focus.reverse) << "the focused field is in reverse video";
    const PtyCell item_hot = s.cell(28, 19), item = s.cell(29, 19), bar = s.cell(36, 19);
    // White on blue counts as normal text here, unlike the white track on black, which is bold.
    EXPECT_FALSE(item.bold || item.underline || item.reverse) << "a menu item is normal";
    EXPECT_TRUE(item_hot.underline);
    EXPECT_TRUE(bar.reverse) << "the selected item is in reverse video";
  }
}

TEST(TerminalBackend, OpenFailsWithAMessageWhereItCannotWork) {
  struct Case {
    const char* term;
    std::string redirect;
    const char* message;
  };
  const Case cases[] = {
      {"xterm-256color", " </dev/null", "probe: standard input and output are not a terminal"},
      {"xterm-256color", " >/dev/null", "rc=2"},
      {"no-such-terminal", "", "probe: unknown terminal type 'no-such-terminal'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term) + c.redirect);
    PtyOptions o;
    o.term = c.term;
    // The redirection applies to the probe alone. Its error text goes to stderr, still the
    // terminal, and echo prints its exit code there; the shell itself then ends with 0.
    o.argv = {"/bin/sh", "-c", std::string(ONDRIX_TERMINAL_PROBE) + c.redirect + "; echo rc=$?"};
    PtySession s(o);
    // Waiting for the end first reads the output to its last byte, so the two checks below need no
    // time of their own.
    ASSERT_EQ(s.wait_for_exit(), 0) << s.screen_dump();
    EXPECT_TRUE(s.wait_for_text("rc=2", 0ms)) << s.screen_dump();
    EXPECT_TRUE(s.wait_for_text(c.message, 0ms)) << s.screen_dump();
  }
}

}  // namespace
}  // namespace ondrix::pty
