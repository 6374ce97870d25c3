// ondrix in a real terminal emulator: start-up failures, the main screen,
// the help screen and the panes of a pass.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
  EXPECT_EQ(s.cursor(), std::make_pair(1, 20));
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
