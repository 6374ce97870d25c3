#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace ondrix::pty {

using namespace std::chrono_literals;

struct PtyOptions {
  std::vector<std::string> argv;                          // argv[0] is the program path
  std::vector<std::pair<std::string, std::string>> env;  // set on top of the inherited environment
  // Removed from the inherited environment (NO_COLOR so colours are the same
  // everywhere; a test that wants it puts it in `env`).
  std::vector<std::string> unset_env = {"NO_COLOR"};
  std::string cwd;                                        // empty: the test's own
  bool unprivileged = false;  // as root: run the program as the unprivileged user
  int cols = 80;
  int rows = 25;
  std::string term = "xterm-256color";
  bool altscreen = true;  // as real terminals do
};

// One cell as the emulator shows it. Colours are palette indexes 0..15 in ANSI
// order (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white,
// 8..15 bright), 16..255 for the rest of the 256-colour palette, -1 for the
// terminal's default colour or an RGB colour outside the palette.
struct PtyCell {
  char32_t ch = U' ';
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
};

// The ANSI index a DOS colour (0 black, 1 blue, ... 6 brown, 7 light grey, 8..15
// bright) shows as on a 16-colour terminal.
int ansi_of_dos(int dos_colour);

// A program running in a pseudo-terminal, its output read by a real terminal
// emulator (libvterm). Every wait is bounded; the program is killed when the
// session ends.
class PtySession {
 public:
  explicit PtySession(PtyOptions options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // 1-based row, trailing blanks removed, UTF-8.
  std::string text(int row) const;
  // 1-based column and row.
  PtyCell cell(int col, int row) const;
  // 1-based cursor position as the emulator has it.
  std::pair<int, int> cursor() const;
  bool cursor_visible() const { return cursor_visible_; }
  bool in_altscreen() const { return altscreen_active_; }
  // The program has asked for mouse reports and not yet turned them off.
  bool mouse_reporting() const { return mouse_mode_ != 0; }
  int bells() const { return bells_; }
  // Bytes the program has written to the terminal so far.
  std::size_t bytes_received() const { return bytes_received_; }
  // Every byte the program has written to the terminal, as sent.
  const std::string& received() const { return received_; }
  int cols() const { return cols_; }
  int rows() const { return rows_; }

  // Reads output until some row contains `needle` (true) or the time runs out
  // (false). On success it goes on reading until the output pauses (50 ms), so
  // the rest of the same page has usually arrived too; where a test needs the
  // whole page, wait for the last thing drawn (wait_until, wait_for_cursor).
  bool wait_for_text(std::string_view needle, std::chrono::milliseconds timeout = 10s);
  // Reads output until `done` holds for the screen.
  bool wait_until(const std::function<bool(const PtySession&)>& done, std::chrono::milliseconds timeout = 10s);
  // Reads output until the cursor is at the 1-based cell.
  bool wait_for_cursor(int col, int row, std::chrono::milliseconds timeout = 10s);
  // Reads output until the given row contains `needle`.
  bool wait_for_row_text(int row, std::string_view needle, std::chrono::milliseconds timeout = 10s);
  // Reads output until the program has ended; its exit code (128 + signal when
  // killed by one), or nullopt when it is still running at the timeout. The
  // screen stays readable afterwards.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = 10s);
  // Reads output until it pauses for 50 ms (at most a second).
  void settle();
  // Reads whatever output arrives within `quiet`.
  void pump(std::chrono::milliseconds quiet = 100ms);
  bool exited() const { return exit_code_.has_value(); }

  // Changes the terminal size and tells the program (SIGWINCH).
  void resize(int cols, int rows);

  void send(std::string_view bytes);
  void send_enter() { send("\r"); }
  void send_esc() { send("\x1b"); }
  void send_tab() { send("\t"); }
  void send_shift_tab() { send("\x1b[Z"); }
  void send_backspace() { send("\x7f"); }
  void send_alt(char letter);  // ESC prefix, as xterm sends Alt
  void send_f(int n);          // F1..F10 as xterm sends them
  void send_up() { send("\x1b[A"); }
  void send_down() { send("\x1b[B"); }
  void send_right() { send("\x1b[C"); }
  void send_left() { send("\x1b[D"); }
  void send_home() { send("\x1b[H"); }
  void send_end() { send("\x1b[F"); }
  void send_page_up() { send("\x1b[5~"); }
  void send_page_down() { send("\x1b[6~"); }
  void send_insert() { send("\x1b[2~"); }
  void send_delete() { send("\x1b[3~"); }
  // Left button press and release at a 1-based cell (xterm SGR mouse).
  void click(int col, int row);
  void double_click(int col, int row);

  static std::string f_key(int n);

  // Every row with its number, for failure messages.
  std::string screen_dump() const;

  pid_t pid() const { return pid_; }

 private:
  void start();
  void release();
  void read_available(std::chrono::milliseconds wait);
  void feed(const char* bytes, std::size_t n);
  void reap(bool block);
  void flush_terminal_output();

  friend struct VtermCallbacks;

  PtyOptions options_;
  int master_ = -1;
  pid_t pid_ = -1;
  int cols_;
  int rows_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::optional<int> exit_code_;
  bool eof_ = false;
  bool cursor_visible_ = true;
  bool altscreen_active_ = false;
  int bells_ = 0;
  int mouse_mode_ = 0;
  std::size_t bytes_received_ = 0;
  std::string received_;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
};

}  // namespace ondrix::pty
