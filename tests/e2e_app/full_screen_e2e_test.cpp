// ondrix in a real terminal emulator: start-up failures, the main screen,
// the help screen and the panes of a pass.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "board.h"
#include "config/forum_record.h"
#include "pty/pty_session.h"

namespace ondrix::e2e {
namespace {

using pty::PtyOptions;
using pty::PtySession;
using namespace std::chrono_literals;

PtyOptions options(const Board& board, std::vector<std::string> args) {
  PtyOptions o;
  o.argv = {board.program()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.cwd = board.path();
  o.env = board.env();
  o.unprivileged = true;
  return o;
}

void expect_coloured(const PtySession& s, int col, int row, std::string_view text, int dos_fg) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const pty::PtyCell c = s.cell(col + static_cast<int>(i), row);
    ASSERT_EQ(c.ch, static_cast<char32_t>(static_cast<unsigned char>(text[i]))) << s.screen_dump();
    // A light colour shows as the bright palette entry, or bold on 8 colours.
    EXPECT_TRUE(c.fg == pty::ansi_of_dos(dos_fg) || (c.bold && c.fg == pty::ansi_of_dos(dos_fg - 8)))
        << "col " << col + static_cast<int>(i) << " fg " << c.fg;
  }
}

TEST(FullScreen, StartupFailuresShowTheMessageOnRow23) {
  struct Case {
    bool cfg, dat;
    int exit_code;
    std::string message;
  };
  const Case cases[] = {
      {false, true, 1, "ERROR : Cant't find ONDRIX.CFG.   Aborting..."},
      {true, false, 2, "ERROR : Cant't find ONDRIX.DAT.   Aborting..."},
      {false, false, 2, "ERROR : Cant't find ONDRIX.DAT.   Aborting..."},
  };
  for (const Case& c : cases) {
    Board board;
    if (c.cfg) board.write_config();
    if (c.dat) board.write_forums(1);
    PtySession s(options(board, {}));  // no word: the help screen must not appear
    EXPECT_EQ(s.wait_for_exit(), c.exit_code) << s.screen_dump();
    const int col = static_cast<int>(80 - c.message.size()) / 2;
    EXPECT_EQ(s.text(23), std::string(static_cast<std::size_t>(col - 1), ' ') + c.message) << s.screen_dump();
    expect_coloured(s, col, 23, c.message, 12);
    EXPECT_EQ(s.text(2).find("Help"), std::string::npos) << s.screen_dump();
    EXPECT_NE(s.text(1).find("╔"), std::string::npos) << "the title image stays\n" << s.screen_dump();
    EXPECT_EQ(s.text(24).find(": > ONDRIX.DAT") != std::string::npos, !c.dat) << "how a board starts\n" << s.screen_dump();
    EXPECT_GE(s.bells(), 1);
  }
}

TEST(FullScreen, UnknownWordEndsWithTheHelpScreen) {
  Board board;
  board.write_config();
  board.write_forums(2);
  PtySession s(options(board, {"INX"}));
  EXPECT_EQ(s.wait_for_exit(), 0) << s.screen_dump();
  EXPECT_EQ(s.text(2), std::string(30, ' ') + "Ondrix Help Screen") << s.screen_dump();
  EXPECT_EQ(s.text(6), "         IN             Reads the FIDO compatible messages and writes");
  EXPECT_EQ(s.text(14), "         SET            Configure Ondrix");
  EXPECT_EQ(s.cell(10, 6).fg, pty::ansi_of_dos(4));
  EXPECT_EQ(s.cell(25, 6).fg, pty::ansi_of_dos(5));
  EXPECT_EQ(s.text(3), "") << "the main screen was cleared";
  // The typo is said where the prompt comes back, below the page.
  EXPECT_EQ(s.text(20), "ondrix: unknown command word \"INX\"") << s.screen_dump();
  EXPECT_EQ(s.cursor(), std::make_pair(1, 21));
}

// Each terminal type and size the sysop is likely to have: the page is
// shown (80x24 without its row 25 of fill), capabilities arrive as the
// terminal needs them (vt100's delays are not printed as "$<5>"), and what
// comes after the program starts at the left edge below what the page said.
TEST(FullScreen, EveryTerminalTypeAndSizeShowsThePageAndGivesThePromptBelow) {
  struct Size {
    int cols, rows;
  };
  for (const char* term : {"xterm-256color", "vt100", "linux"}) {
    for (const Size size : {Size{80, 24}, Size{80, 25}, Size{132, 43}}) {
      SCOPED_TRACE(std::string(term) + " " + std::to_string(size.cols) + "x" + std::to_string(size.rows));
      const int dc = std::max(0, (size.cols - 80) / 2), dr = std::max(0, (size.rows - 25) / 2);
      Board board;
      board.write_config();
      board.write_forums(1);
      auto shell = [&](const std::string& word) {
        PtyOptions o = options(board, {});
        o.argv = {"/bin/sh", "-c", board.program() + " " + word + "; echo AFTER"};
        std::erase_if(o.env, [](const auto& e) { return e.first == "TERM"; });
        o.term = term;
        o.cols = size.cols;
        o.rows = size.rows;
        return o;
      };
      // In the bytes, not on the screen: the shell's next line covers them there.
      auto no_capability_text = [](const PtySession& s) { return s.received().find("$<") == std::string::npos; };
      {
        // SET: the title's prompt on row 23, the menu, Alt-Q, a cleared page.
        PtySession s(shell("SET"));
        ASSERT_TRUE(s.wait_for_row_text(23 + dr, "Press any key to continue...")) << s.screen_dump();
        EXPECT_EQ(s.text(23 + dr).find("Press any key"), static_cast<std::size_t>(dc + 25)) << s.screen_dump();
        s.send(" ");
        ASSERT_TRUE(s.wait_for_text("Add a Forum")) << s.screen_dump();
        for (std::size_t i = 0; i < 6; ++i)  // "Ondrix" in the product box, on the shaded fill
          EXPECT_EQ(s.cell(dc + 34 + static_cast<int>(i), 3 + dr).ch, static_cast<char32_t>("Ondrix"[i])) << s.screen_dump();
        EXPECT_EQ(s.cell(dc + 1, 1 + dr).ch, U'\u2593');
        EXPECT_EQ(s.cell(dc + 1, 24 + dr).ch, U'\u2593') << "row 24 shown";
        s.send_alt('q');
        EXPECT_EQ(s.wait_for_exit(), 0) << s.screen_dump();
        EXPECT_EQ(s.text(1), "AFTER") << "a blank page: the prompt at the top\n" << s.screen_dump();
        EXPECT_TRUE(no_capability_text(s)) << s.screen_dump();
      }
      {
        // The help page stays; the note and the prompt come below its text.
        PtySession s(shell("BOHT"));
        EXPECT_EQ(s.wait_for_exit(), 0) << s.screen_dump();
        EXPECT_EQ(s.text(2 + dr).find("Ondrix Help Screen"), static_cast<std::size_t>(dc + 30)) << s.screen_dump();
        EXPECT_NE(s.text(17 + dr).find("Ondrix v2.1"), std::string::npos) << s.screen_dump();
        EXPECT_EQ(s.text(20 + dr), "ondrix: unknown command word \"BOHT\"") << s.screen_dump();
        EXPECT_EQ(s.text(21 + dr), "AFTER") << s.screen_dump();
        EXPECT_TRUE(no_capability_text(s)) << s.screen_dump();
      }
    }
  }
}

TEST(FullScreen, AWrongSettingsFileShowsItsFaultOnRow23) {
  Board board;
  board.write_config();
  board.write_forums(1);
  std::FILE* f = std::fopen((board / "ondrix.toml").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("[export]\nmsgid = true\nmsgd = true\n", f);
  std::fclose(f);
  PtySession s(options(board, {"IN"}));
  EXPECT_EQ(s.wait_for_exit(), 6) << s.screen_dump();
  const std::string message = "ondrix.toml:3: unknown key \"msgd\" in [export]";
  const int col = static_cast<int>(80 - message.size()) / 2;
  EXPECT_EQ(s.text(23), std::string(static_cast<std::size_t>(col - 1), ' ') + message) << s.screen_dump();
  expect_coloured(s, col, 23, message, 12);
  EXPECT_EQ(s.text(24).rfind("ondrix: " + message, 0), 0u) << s.screen_dump();
  EXPECT_GE(s.bells(), 1);
}

TEST(FullScreen, ProblemsAreListedAfterTheScreenIsGivenBack) {
  Board board;
  board.write_config();
  board.write_forums(2);
  std::filesystem::remove(board / "FIDO/F01");
  PtySession s(options(board, {"Both"}));
  EXPECT_EQ(s.wait_for_exit(), 4) << s.screen_dump();
  // The window showed the problem only until the next; the list stays.
  EXPECT_EQ(s.text(1).rfind("ondrix: Forum F01: ", 0), 0u) << s.screen_dump();
  EXPECT_FALSE(s.wait_for_text("F02:", 0ms)) << s.screen_dump();
}

TEST(FullScreen, ProblemsListedAfterwardsCannotDriveTheTerminal) {
  Board board;
  config::ForumRecord r;
  // A name that would clear the page and home the cursor if printed raw.
  r.set_area_name("F01\x1b[2J\x1b[H\x9b" "31m");
  r.set_msg_file_name("F01");
  r.set_host_path("C:\\QBOX\\");
  r.set_fido_path("C:\\FIDO\\GONE\\");
  board.write_config();
  board.write_forum_file(std::vector<std::uint8_t>(r.bytes().begin(), r.bytes().end()));
  PtySession s(options(board, {"IN"}));
  EXPECT_EQ(s.wait_for_exit(), 4) << s.screen_dump();
  EXPECT_EQ(s.text(1).rfind("ondrix: Forum F01\\x1B[2J\\x1B[H\u00a231m: ", 0), 0u) << s.screen_dump();
}

// A terminal too small for the page: what the page would have said is
// printed as plain text once the program ends, and the size message goes.
TEST(FullScreen, SmallTerminalLosesNeitherHelpNorErrors) {
  struct Case {
    const char* what;
    bool cfg;
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      // 60 columns wrap the help and its first rows scroll away; its end is on the screen.
      {"no word", true, {}, 0, {"Configure Ondrix", "Ondrix v2.1"}},
      {"an unknown word", true, {"HELP"}, 0, {"Makes Quillbox execute an IN and an", "Configure Ondrix"}},
      {"no ONDRIX.CFG", false, {"IN"}, 1, {"ondrix: ERROR : Cant't find ONDRIX.CFG.   Aborting..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    if (c.cfg) board.write_config();
    board.write_forums(1);
    PtyOptions o = options(board, c.args);
    o.cols = 60;
    o.rows = 20;
    PtySession s(o);
    EXPECT_EQ(s.wait_for_exit(), c.exit_code) << s.screen_dump();
    for (const std::string& text : c.shown) EXPECT_TRUE(s.wait_for_text(text, 0ms)) << text << "\n" << s.screen_dump();
    EXPECT_FALSE(s.wait_for_text("Ondrix needs a terminal", 0ms)) << s.screen_dump();
    EXPECT_EQ(s.text(1).find("Ondrix needs"), std::string::npos);
  }
}

TEST(FullScreen, SetTakesNoKeyWhileThePageIsHidden) {
  Board board;
  board.write_config();
  board.write_forums(1);
  PtyOptions o = options(board, {"SET"});
  o.cols = 60;
  o.rows = 20;
  PtySession s(o);
  ASSERT_TRUE(s.wait_for_text("this one is 60x20")) << s.screen_dump();
  s.send("abcdef\r");
  ASSERT_TRUE(s.wait_until([](const PtySession& p) { return p.bells() >= 7; })) << "a bell for each key dropped";
  s.resize(80, 25);
  // Still at the prompt: none of the keys counted as its key press.
  ASSERT_TRUE(s.wait_for_text("Press any key to continue...")) << s.screen_dump();
  s.pump(200ms);
  EXPECT_FALSE(s.wait_for_text("Add a Forum", 0ms)) << s.screen_dump();
  s.send(" ");
  ASSERT_TRUE(s.wait_for_text("Add a Forum")) << s.screen_dump();
  s.send_alt('q');
  EXPECT_EQ(s.wait_for_exit(), 0) << s.screen_dump();
}

// Hidden by a resize while a form is half filled: the keys that end a
// program end SET, nothing saved, and the sysop is told so.
TEST(FullScreen, SetEndsUnsavedOnQuitKeysWhileThePageIsHidden) {
  for (const std::string key : {"\x03", "\x1bq", "\x1bx"}) {
    SCOPED_TRACE(key == "\x03" ? "Ctrl-C" : key == "\x1bq" ? "Alt-Q" : "Alt-X");
    Board board;
    board.write_config();
    board.write_forums(1);
    const std::vector<std::uint8_t> before = ondrix::testing::read_bytes(board / "ONDRIX.DAT");
    PtySession s(options(board, {"SET"}));
    ASSERT_TRUE(s.wait_for_text("Press any key to continue...")) << s.screen_dump();
    s.send(" ");
    ASSERT_TRUE(s.wait_for_text("Add a Forum")) << s.screen_dump();
    s.send_alt('a');
    ASSERT_TRUE(s.wait_for_text("Input New Area")) << s.screen_dump();
    s.send("NEWAREA");
    s.resize(60, 20);
    ASSERT_TRUE(s.wait_for_text("this one is 60x20")) << s.screen_dump();
    s.send(key);
    EXPECT_EQ(s.wait_for_exit(), 0) << s.screen_dump();
    EXPECT_TRUE(s.wait_for_text("ondrix: SET ended without saving", 0ms)) << s.screen_dump();
    EXPECT_EQ(ondrix::testing::read_bytes(board / "ONDRIX.DAT"), before);
  }
}

std::size_t msg_files(const Board& board, const std::string& dir) {
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(board / dir))
    if (e.path().extension() == ".MSG") ++n;
  return n;
}

// A stop signal mid-run ends it like a normal end: the message at hand is
// finished, the page cleared, and every message is then in exactly one place.
TEST(FullScreen, StopSignalMidRunEndsLikeANormalEnd) {
  constexpr std::size_t kMessages = 3000;
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    Board board;
    board.write_config();
    config::ForumRecord r;
    r.set_area_name("F01");
    r.set_msg_file_name("F01");
    r.set_host_path("C:\\QBOX\\");
    r.set_fido_path("C:\\FIDO\\F01\\");
    r.set_delete_imported_byte(1);
    board.write_forum_file(std::vector<std::uint8_t>(r.bytes().begin(), r.bytes().end()));
    std::filesystem::create_directory(board / "FIDO/F01");
    std::filesystem::permissions(board / "FIDO/F01", std::filesystem::perms::all);
    const std::string sample = std::string(ONDRIX_SOURCE) + "/examples/demo/FIDO/SYSOP/2.MSG";
    for (std::size_t i = 2; i < kMessages + 2; ++i) {
      const std::string to = board / ("FIDO/F01/" + std::to_string(i) + ".MSG");
      std::filesystem::copy_file(sample, to);
      std::filesystem::permissions(to, std::filesystem::perms::all);
      Board::give_to_program_user(to);
    }
    PtySession s(options(board, {"IN"}));
    // At once when the first frame of the window shows (wait_for_text would
    // read on until the frames pause, which is the end of the run).
    ASSERT_TRUE(s.wait_until([](const PtySession& p) { return p.text(12).find("Importing...") != std::string::npos; }))
        << s.screen_dump();
    ASSERT_EQ(::kill(s.pid(), sig), 0);
    EXPECT_EQ(s.wait_for_exit(30s), 128 + sig) << s.screen_dump();
    // The page is gone as at a normal end; the prompt finds the note at the top.
    EXPECT_FALSE(s.wait_for_text("Ondrix v2.1", 0ms)) << s.screen_dump();
    EXPECT_FALSE(s.wait_for_text("Area : F01", 0ms)) << s.screen_dump();
    EXPECT_EQ(s.text(1).rfind("ondrix: stopped by SIG", 0), 0u) << s.screen_dump();
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_FALSE(s.mouse_reporting());

    const std::size_t left = msg_files(board, "FIDO/F01");
    const auto stored = std::filesystem::file_size(board / "QBOX/F01.NDX") / 4;
    EXPECT_GT(left, 0u) << "the run stopped before its end";
    EXPECT_EQ(left + stored, kMessages) << "each message imported or still waiting, none twice";
    // The next run takes the rest, and the base counts every message once.
    const PipedRun again = run_piped(board, {"IN"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(msg_files(board, "FIDO/F01"), 0u);
    EXPECT_EQ(std::filesystem::file_size(board / "QBOX/F01.NDX") / 4, kMessages);
  }
}

TEST(FullScreen, StopSignalInTheEditorLeavesTheForumFileAsItWas) {
  Board board;
  board.write_config();
  board.write_forums(2);
  const auto before = std::filesystem::file_size(board / "ONDRIX.DAT");
  PtySession s(options(board, {"SET"}));
  ASSERT_TRUE(s.wait_for_text("Press any key to continue...")) << s.screen_dump();
  s.send(" ");
  ASSERT_TRUE(s.wait_for_text("Add a Forum")) << s.screen_dump();
  s.send_alt('a');  // a form open, half filled
  ASSERT_TRUE(s.wait_for_text("Input New Area")) << s.screen_dump();
  s.send("NEWAREA");
  ASSERT_EQ(::kill(s.pid(), SIGTERM), 0);
  EXPECT_EQ(s.wait_for_exit(), 128 + SIGTERM) << s.screen_dump();
  EXPECT_FALSE(s.wait_for_text("Input New Area", 0ms)) << s.screen_dump();
  EXPECT_FALSE(s.wait_for_text("Ondrix v2.1", 0ms)) << s.screen_dump();
  EXPECT_EQ(s.text(1), "ondrix: stopped by SIGTERM; the forum edits were not saved") << s.screen_dump();
  EXPECT_EQ(std::filesystem::file_size(board / "ONDRIX.DAT"), before);
}

// Holds an fcntl lock on a host message file, so the run waits for that forum.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR)) {
    EXPECT_GE(fd_, 0) << path;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd_, F_SETLK, &fl), 0);
  }
  ~HeldLock() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::vector<std::string> pane(const PtySession& s, int col) {
  std::vector<std::string> names;
  for (int row = 8; row <= 22; ++row) {
    std::string name;
    for (int c = col; c < col + 13; ++c) {
      const char32_t ch = s.cell(c, row).ch;
      name += ch < 128 ? static_cast<char>(ch) : '?';
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

std::vector<std::string> names(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(forum_name(i));
  return out;
}

// Both panes at once: the Completed pane alone looks the same from forum 16 on.
bool wait_for_panes(PtySession& s, const std::vector<std::string>& to_go, const std::vector<std::string>& completed) {
  for (int i = 0; i < 200; ++i) {
    if (pane(s, 3) == to_go && pane(s, 65) == completed) return true;
    s.pump(20ms);
  }
  return false;
}

// Under a file size limit the write past it is a reported failure, not a
// signal: the run ends normally with exit code 4 and the terminal is given back.
TEST(FullScreen, FileSizeLimitIsAReportedFailureAndTheTerminalComesBack) {
  Board board;
  board.write_config();
  board.write_forums(1);
  std::string body;
  for (int line = 0; line < 3000; ++line) body += "A line of a long message\r";
  std::vector<std::uint8_t> msg(190, 0);
  msg.insert(msg.end(), body.begin(), body.end());
  for (int n = 2; n <= 4; ++n) {
    const std::string name = "FIDO/F01/" + std::to_string(n) + ".msg";
    std::filesystem::path p = board / name;
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(msg.data(), 1, msg.size(), f), msg.size());
    std::fclose(f);
  }
  PtyOptions o = options(board, {"IN"});
  o.argv.insert(o.argv.begin(), {"/usr/bin/prlimit", "--fsize=100000"});
  PtySession s(o);
  EXPECT_EQ(s.wait_for_exit(std::chrono::seconds(20)), 4) << s.screen_dump();
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_FALSE(s.mouse_reporting());
  EXPECT_TRUE(s.wait_for_text("File too large")) << s.screen_dump();
}

// A stop while the run waits for a forum another run holds ends the wait at
// once; that forum is left as it was, with no problem reported for it.
TEST(FullScreen, StopSignalDuringALockWaitEndsTheWait) {
  Board board;
  board.write_config();
  board.write_forums(2);
  board.write_host_base("F01");
  HeldLock held(board / "QBOX/F01");
  PtySession s(options(board, {"IN"}));
  ASSERT_TRUE(wait_for_panes(s, {"F02"}, {})) << s.screen_dump();
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(s.pid(), SIGTERM), 0);
  EXPECT_EQ(s.wait_for_exit(), 128 + SIGTERM) << s.screen_dump();
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 3s) << "not the whole lock wait";
  EXPECT_EQ(s.text(1).rfind("ondrix: stopped by SIGTERM", 0), 0u) << s.screen_dump();
  EXPECT_FALSE(s.wait_for_text("busy", 0ms)) << s.screen_dump();
  EXPECT_FALSE(std::filesystem::exists(board / "QBOX/F02")) << "the next forum was not begun";
}

// Most often the board has the base open: the message says so and names
// the holder, so the sysop can tell which program it is.
TEST(FullScreen, ABaseHeldByAnotherProgramNamesItsHolder) {
  Board board;
  board.write_config();
  board.write_forums(1);
  board.write_host_base("F01");
  HeldLock held(board / "QBOX/F01");
  const PipedRun run = run_piped(board, {"IN"});  // waits its 5 seconds
  EXPECT_EQ(run.exit_code, 4) << run.err;
  EXPECT_NE(run.err.find("QBOX/F01 is busy: the board or another program holds it (process " +
                         std::to_string(::getpid()) + ")\n"),
            std::string::npos)
      << run.err;
}

TEST(FullScreen, PanesDuringAPassOfTwentyForums) {
  Board board;
  board.write_config();
  board.write_forums(20);
  board.write_host_base("F01");
  board.write_host_base("F20");
  HeldLock first(board / "QBOX/F01");
  HeldLock last(board / "QBOX/F20");
  PtySession s(options(board, {"in"}));

  // Forum 1 waits for its lock: the main screen is up, panes around it.
  ASSERT_TRUE(wait_for_panes(s, names(2, 16), {})) << s.screen_dump();
  EXPECT_EQ(s.cell(10, 2).ch, U'╔') << s.screen_dump();
  EXPECT_EQ(s.cell(70, 4).ch, U'╝');
  EXPECT_EQ(s.cell(5, 1).ch, U'▓');
  expect_coloured(s, 34, 3, "Ondrix v2.1", 15);
  EXPECT_EQ(s.cell(34, 3).bg, pty::ansi_of_dos(1));
  EXPECT_EQ(s.cell(33, 3).ch, U' ');
  EXPECT_EQ(s.cell(45, 3).ch, U' ');
  EXPECT_EQ(s.cell(5, 7).ch, U' ');
  EXPECT_EQ(s.cell(6, 7).ch, U'T');
  first.release();

  // Forum 20: nothing to go, forums 1 to 15 shown as completed.
  ASSERT_TRUE(wait_for_panes(s, {}, names(1, 15))) << s.screen_dump();
  last.release();
  EXPECT_EQ(s.wait_for_exit(), 0) << s.screen_dump();
}

}  // namespace
}  // namespace ondrix::e2e
