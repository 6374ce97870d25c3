/*
 * Checks the session by running short shell scripts in it and comparing what the emulator shows
 * with what the scripts are known to print. A wait reads the output first and the cells are looked
 * at after it, because text() and cell() show just what has been read so far. Scripts that must
 * outlive the checks end in a sleep, which the end of the session cuts short.
 */
#include "pty/pty_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/subprocess.h"
#include "testing/temp_dir.h"

namespace ondrix::pty {
namespace {

PtyOptions shell(const std::string& script) {
  PtyOptions o;
  o.argv = {"/bin/sh", "-c", script};
  return o;
}

TEST(PtySession, ReadsGlyphsColoursAndPositions) {
  PtySession s(shell(
      "printf '\\033[2J\\033[HR\\033[31;44mX\\033[0m\\033[3;5H\\033[92;1mG \\342\\230\\272\\033[0m"
      "\\033[25;80H\\033[38;5;200;48;5;3mZ'; sleep 5"));
  // Z is printed last, so once it shows, the rest of the page has been read as well.
  ASSERT_TRUE(s.wait_for_text("Z")) << s.screen_dump();
  EXPECT_EQ(s.text(1), "RX");
  EXPECT_EQ(s.text(3), "    G \u263A");
  PtyCell plain = s.cell(1, 1);
  EXPECT_EQ(plain.ch, U'R');
  EXPECT_EQ(plain.fg, -1);
  EXPECT_EQ(plain.bg, -1);
  PtyCell red_on_blue = s.cell(2, 1);
  EXPECT_EQ(red_on_blue.fg, 1);
  EXPECT_EQ(red_on_blue.bg, 4);
  PtyCell bright = s.cell(5, 3);
  EXPECT_EQ(bright.ch, U'G');
  EXPECT_EQ(bright.fg, 10);
  EXPECT_TRUE(bright.bold);
  EXPECT_EQ(s.cell(7, 3).ch, U'\u263A');
  PtyCell corner = s.cell(80, 25);
  EXPECT_EQ(corner.ch, U'Z');
  EXPECT_EQ(corner.fg, 200);
  EXPECT_EQ(corner.bg, 3);
  EXPECT_FALSE(s.exited());
}

TEST(PtySession, DosColoursMapToAnsiIndexes) {
  // The red and blue bits change places and the bright bit stays: 1 becomes 4, 6 becomes 3, 9
  // becomes 12.
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int dos = 0; dos < 16; ++dos) EXPECT_EQ(ansi_of_dos(dos), expected[dos]) << "DOS colour " << dos;
}

TEST(PtySession, ExitCodeAndTheScreenAfterTheAlternateScreenIsLeft) {
  PtySession s(shell("printf 'MAIN\\033[?1049h\\033[2J\\033[HALT'; sleep 0.2; printf '\\033[?1049l'; exit 3"));
  ASSERT_EQ(s.wait_for_exit(), 3) << s.screen_dump();
  EXPECT_FALSE(s.in_altscreen());
  EXPECT_EQ(s.text(1), "MAIN") << s.screen_dump();
}

TEST(PtySession, KilledProgramReportsItsSignal) {
  PtySession s(shell("kill -TERM $$"));
  EXPECT_EQ(s.wait_for_exit(), 128 + 15);
}

TEST(PtySession, WaitsAreBoundedAndTheProgramIsKilledAtTheEnd) {
  pid_t pid;
  {
    PtySession s(shell("echo started; sleep 30"));
    pid = s.pid();
    ASSERT_TRUE(s.wait_for_text("started"));
    EXPECT_FALSE(s.wait_for_text("never", 200ms));
    EXPECT_EQ(s.wait_for_exit(200ms), std::nullopt);
  }
  // Signal 0 sends nothing and just asks whether the process exists. A zombie still counts as
  // existing, so the session must have reaped its child too.
  EXPECT_NE(kill(pid, 0), 0) << "the program outlived its session";
}

TEST(PtySession, KeysReachTheProgramAndResizeIsSeen) {
  // Nine bytes are Alt+x (2), F10 (5) and the first two of the Up key; dd then stops and stty
  // prints rows and columns. The word ready comes after raw mode is set, so keys sent once it
  // shows get through without a newline.
  PtySession s(shell("stty raw -echo; printf ready; dd bs=1 count=9 2>/dev/null | od -An -c; stty sane; stty size; sleep 5"));
  ASSERT_TRUE(s.wait_for_text("ready"));
  s.resize(100, 30);
  s.send_alt('x');
  s.send_f(10);
  s.send_up();
  s.send_enter();
  ASSERT_TRUE(s.wait_for_text("30 100")) << s.screen_dump();
  EXPECT_TRUE(s.wait_for_text("033   x 033   [   2   1   ~ 033   [")) << s.screen_dump();
}

TEST(PtySession, EnvironmentDirectoryAndUser) {
  testing::TempDir dir;
  PtyOptions o = shell(
      "printf '%s|%s|%s|%s|%s|' \"$FOO\" \"$TERM\" \"${ONDRIX_PTY_GONE-unset}\" \"${NO_COLOR-unset}\" \"$(pwd)\"; id -u; "
      "sleep 5");
  o.env = {{"FOO", "bar"}};
  o.unset_env.push_back("ONDRIX_PTY_GONE");
  o.cwd = dir.path();
  o.unprivileged = true;
  // Wide enough for the long directory name, as the expected text has to stand in one row.
  o.cols = 200;
  testing::ScopedEnv gone("ONDRIX_PTY_GONE", "here");
  testing::ScopedEnv no_color("NO_COLOR", "1");
  PtySession s(o);
  std::string uid = std::to_string(geteuid() == 0 ? testing::kUnprivilegedUid : geteuid());
  std::string expected = "bar|xterm-256color|unset|unset|" + dir.path() + "|" + uid;
  EXPECT_TRUE(s.wait_for_text(expected)) << expected << "\n" << s.screen_dump();
}

TEST(PtySession, MissingProgramIsAnError) {
  PtyOptions o;
  o.argv = {"/nonexistent/program"};
  EXPECT_THROW(PtySession s(o), std::runtime_error);
}

}  // namespace
}  // namespace ondrix::pty
