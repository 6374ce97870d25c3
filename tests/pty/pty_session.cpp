/*
 * Runs a program on a pseudo-terminal and passes its output to a libvterm emulator, so that a test
 * can send keys and look at the resulting screen. Output travels from read_available() through
 * feed() into the emulator, whose callbacks note mode changes and answer the program's queries. No
 * thread reads in the background: the screen moves on only while a waiting, pumping or sending
 * method runs. The end of output (eof_) and the end of the process (exit_code_) are tracked apart,
 * since either can come first. Callers count columns and rows from 1, libvterm from 0.
 */
#include "pty/pty_session.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "testing/subprocess.h"

extern char** environ;

namespace ondrix::pty {

namespace {

using Clock = std::chrono::steady_clock;

// The reason comes from errno, so call this before anything else can change it; start() first puts
// the child's errno there.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("pty: " + what + ": " + std::strerror(errno));
}

// Encodes one code point in one to four bytes, lead byte first: U+221A gives E2 88 9A. The value
// is not checked for being a valid code point.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// An entry without "=" counts as a name as a whole, since find() then gives npos.
std::string env_name(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The child's environment: ours, less what the session replaces or removes.
std::vector<std::string> child_environment(const PtyOptions& o) {
  std::vector<std::string> drop = o.unset_env;
  // LINES and COLUMNS go because curses programs may believe them over the real window size, which
  // would then disagree with the emulator's.
  drop.insert(drop.end(), {"TERM", "LINES", "COLUMNS"});
  for (const auto& [name, value] : o.env) drop.push_back(name);
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    bool dropped = false;
    for (const auto& d : drop) dropped = dropped || env_name(entry) == d;
    if (!dropped) out.push_back(entry);
  }
  out.push_back("TERM=" + o.term);
  // These come after the dropping, so a name that stands in both unset_env and env ends up set.
  for (const auto& [name, value] : o.env) out.push_back(name + "=" + value);
  return out;
}

// Gives -1 for the default colour and for an RGB colour outside the palette. The default is tested
// first because it also carries an index or RGB value. Where palette entries share a colour, the
// lowest index wins.
int palette_index(VTermState* state, VTermColor c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  // An RGB colour: the palette entry it matches, if any.
  for (int i = 0; i < 256; ++i) {
    VTermColor p;
    vterm_state_get_palette_color(state, i, &p);
    vterm_state_convert_color_to_rgb(state, &p);
    if (p.rgb.red == c.rgb.red && p.rgb.green == c.rgb.green && p.rgb.blue == c.rgb.blue) return i;
  }
  return -1;
}

}  // namespace

// DOS has blue in bit 0 and red in bit 2, ANSI the other way round; bit 3, bright, stays. So 12
// becomes kAnsi[4] + 8 = 9. Higher bits are ignored.
int ansi_of_dos(int dos_colour) {
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[dos_colour & 7] + (dos_colour & 8);
}

// Plain static functions, as the C library needs; `user` is the session handed over at
// registration. They run inside calls to libvterm, so the session's flags change in the middle of
// feed().
struct VtermCallbacks {
  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    auto* s = static_cast<PtySession*>(user);
    if (prop == VTERM_PROP_ALTSCREEN) s->altscreen_active_ = val->boolean;
    if (prop == VTERM_PROP_CURSORVISIBLE) s->cursor_visible_ = val->boolean;
    if (prop == VTERM_PROP_MOUSE) s->mouse_mode_ = val->number;
    return 1;
  }
  static int bell(void* user) {
    ++static_cast<PtySession*>(user)->bells_;
    return 1;
  }
  static void output(const char* bytes, size_t len, void* user) {
    // Answers to the program's queries (cursor position, device attributes).
    auto* s = static_cast<PtySession*>(user);
    // While start() sets up the emulator master_ is not open yet, and nothing may be written.
    while (len > 0 && s->master_ >= 0) {
      ssize_t n = ::write(s->master_, bytes, len);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      bytes += n;
      len -= static_cast<size_t>(n);
    }
  }
};

PtySession::PtySession(PtyOptions options) : options_(std::move(options)), cols_(options_.cols), rows_(options_.rows) {
  if (options_.argv.empty()) throw std::invalid_argument("pty: no program given");
  try {
    start();
  } catch (...) {
    // A constructor that throws gets no destructor call, so the child, the descriptor and the
    // emulator must be given back here.
    release();
    throw;
  }
}

void PtySession::start() {

  vt_ = vterm_new(rows_, cols_);
  if (!vt_) throw std::runtime_error("pty: vterm_new failed");
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &VtermCallbacks::output, this);
  screen_ = vterm_obtain_screen(vt_);
  // The slots go by position: the fourth is settermprop, the fifth bell. The table is static
  // because libvterm keeps the pointer to it, not a copy.
  static const VTermScreenCallbacks kCallbacks = {
      nullptr, nullptr, nullptr, &VtermCallbacks::settermprop, &VtermCallbacks::bell, nullptr, nullptr, nullptr};
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  vterm_screen_enable_altscreen(screen_, options_.altscreen ? 1 : 0);
  // The screen must be reset before its first use; the callbacks are already in place, so they see
  // the initial modes.
  vterm_screen_reset(screen_, 1);

  // Everything the child needs is built before fork.
  std::vector<std::string> env = child_environment(options_);
  // Both arrays point into the strings of env and options_.argv, which must stay unchanged until
  // exec. The null at the end is how exec finds the end.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : options_.argv) argv.push_back(a.data());
  argv.push_back(nullptr);

  // O_NOCTTY keeps the terminal from becoming the test's own controlling terminal; O_CLOEXEC keeps
  // the master out of the started program.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) fail("posix_openpt");
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) fail("grantpt/unlockpt");
  char slave_name[128];
  if (ptsname_r(master_, slave_name, sizeof slave_name) != 0) fail("ptsname");
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(cols_);
  // Set before the fork, so the program finds the right size at its first query.
  if (ioctl(master_, TIOCSWINSZ, &ws) != 0) fail("TIOCSWINSZ");

  // Tells a failed start from a good one: a successful exec closes the write end and the parent
  // reads 0 bytes, while a failure sends two ints, the stage and errno.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) fail("pipe");
  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    auto die = [&](int stage) {
      int e[2] = {stage, errno};
      (void)!::write(report[1], e, sizeof e);
      // _exit skips the exit handlers and stdio buffers copied from the parent, which would
      // otherwise run or be written twice.
      _exit(127);
    };
    ::close(report[0]);
    // Only a session leader without a terminal can take one with TIOCSCTTY. The new session also
    // makes the child a group leader, which release() relies on to kill the group.
    if (setsid() < 0) die(1);
    int slave = ::open(slave_name, O_RDWR);
    if (slave < 0) die(2);
    if (ioctl(slave, TIOCSCTTY, 0) != 0) die(3);
    if (dup2(slave, 0) < 0 || dup2(slave, 1) < 0 || dup2(slave, 2) < 0) die(4);
    // If the slave itself got descriptor 0, 1 or 2, closing it would take away a standard stream.
    if (slave > 2) ::close(slave);
    if (!options_.cwd.empty() && chdir(options_.cwd.c_str()) != 0) die(5);
    // Comes after opening the slave and changing directory, which may need the rights given up
    // here.
    if (options_.unprivileged && !testing::drop_privileges()) die(6);
    // Ignored signals and the blocked mask survive exec, so what the test runner set would
    // otherwise reach the program.
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD, SIGWINCH, SIGHUP}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // execvp looks up a name without a slash in the PATH of this new environment, not in the
    // test's.
    environ = envp.data();
    execvp(argv[0], argv.data());
    die(7);
  }
  ::close(report[1]);
  // The parent's own write end is closed by now; were it open, the read below would never see the
  // end of the pipe.
  int e[2] = {0, 0};
  ssize_t got;
  do {
    got = ::read(report[0], e, sizeof e);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof e)) {
    // The failed child is collected here, and pid_ = -1 keeps release() from signalling a number
    // that may belong to another process by then.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    // Indexed by the stage given to die(), so the order here must follow those calls; the mask
    // keeps the index within the eight entries.
    static const char* const kStage[] = {"", "setsid", "open slave", "TIOCSCTTY", "dup2", "chdir", "setuid", "exec"};
    errno = e[1];
    fail(std::string(kStage[e[0] & 7]) + " " + options_.argv[0]);
  }
  int flags = fcntl(master_, F_GETFL);
  // read_available() drains until EAGAIN, so with a blocking master it would hang after the last
  // byte.
  fcntl(master_, F_SETFL, flags | O_NONBLOCK);
}

PtySession::~PtySession() { release(); }

void PtySession::release() {
  // Once exit_code_ is set the child has been waited for and its number may be in use again. The
  // second kill reaches a child that has not yet got as far as setsid().
  if (pid_ > 0 && !exit_code_) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) ::close(master_);
  master_ = -1;
  if (vt_) vterm_free(vt_);
  vt_ = nullptr;
}

void PtySession::feed(const char* bytes, std::size_t n) {
  bytes_received_ += n;
  received_.append(bytes, n);
  vterm_input_write(vt_, bytes, n);
  vterm_screen_flush_damage(screen_);
}

// `wait` bounds only the time to the first byte; after that it reads until nothing is left. A
// hangup wakes poll too, and the read then sets eof_.
void PtySession::read_available(std::chrono::milliseconds wait) {
  if (eof_ || master_ < 0) return;
  pollfd p{master_, POLLIN, 0};
  int r = ::poll(&p, 1, static_cast<int>(wait.count()));
  if (r <= 0) return;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      feed(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    eof_ = true;  // EIO: every holder of the slave side has closed it
    return;
  }
}

void PtySession::reap(bool block) {
  if (pid_ <= 0 || exit_code_) return;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  // With WNOHANG waitpid returns 0 while the child still runs, and exit_code_ stays empty.
  if (r != pid_) return;
  // Death by a signal is told as a shell does it: SIGKILL, 9, gives 137.
  if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) exit_code_ = 128 + WTERMSIG(status);
  else exit_code_ = -1;
}

void PtySession::pump(std::chrono::milliseconds quiet) {
  // The end is fixed at the start: output that arrives does not prolong the wait.
  auto end = Clock::now() + quiet;
  while (!eof_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) break;
    read_available(left);
  }
  reap(false);
}

void PtySession::settle() {
  // A page arrives in several writes; take the rest of it before anyone looks.
  auto end = Clock::now() + 1s;
  while (!eof_ && Clock::now() < end) {
    pollfd p{master_, POLLIN, 0};
    // 50 ms of silence counts as the end of the page; the one-second limit stops this for a
    // program that never ceases to draw.
    if (::poll(&p, 1, 50) <= 0) break;
    read_available(0ms);
  }
}

bool PtySession::wait_until(const std::function<bool(const PtySession&)>& done, std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  for (;;) {
    // Tested before the clock, so a zero timeout still gets one look and what the last read
    // brought still counts. Unlike the text waits, this does not settle() afterwards.
    if (done(*this)) return true;
    if (eof_ || Clock::now() >= end) return false;
    read_available(20ms);
  }
}

bool PtySession::wait_for_cursor(int col, int row, std::chrono::milliseconds timeout) {
  return wait_until([&](const PtySession& s) { return s.cursor() == std::make_pair(col, row); }, timeout);
}

// Searches row by row, so a text broken over two rows is not found, nor are blanks at the end of a
// row, which text() cuts. Text left from an earlier page matches at once.
bool PtySession::wait_for_text(std::string_view needle, std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  for (;;) {
    for (int row = 1; row <= rows_; ++row) {
      if (text(row).find(needle) != std::string::npos) {
        settle();
        return true;
      }
    }
    if (eof_ || Clock::now() >= end) return false;
    read_available(20ms);
  }
}

// A row off the screen reads as empty, so a non-empty needle there runs into the timeout.
bool PtySession::wait_for_row_text(int row, std::string_view needle, std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  for (;;) {
    if (text(row).find(needle) != std::string::npos) {
      settle();
      return true;
    }
    if (eof_ || Clock::now() >= end) return false;
    read_available(20ms);
  }
}

std::optional<int> PtySession::wait_for_exit(std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  // Waits for both ends, so the last output is on the screen when this returns. Reading meanwhile
  // is needed: a program blocked on a full terminal would never exit. An empty result means it was
  // still running at the timeout.
  while (!exit_code_ || !eof_) {
    auto now = Clock::now();
    if (now >= end) break;
    if (!eof_) read_available(std::min<std::chrono::milliseconds>(
        20ms, std::chrono::duration_cast<std::chrono::milliseconds>(end - now)));
    else if (!exit_code_) ::usleep(5000);
    reap(false);
    // A grandchild may keep the slave open; once our child is gone, take what
    // has arrived and stop.
    if (exit_code_ && !eof_) {
      read_available(50ms);
      break;
    }
  }
  return exit_code_;
}

void PtySession::resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  // The emulator changes first, so what the program redraws on SIGWINCH meets the new size.
  vterm_set_size(vt_, rows, cols);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH to the foreground group
}

void PtySession::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      // A full input queue may mean the program is itself stuck writing; taking its output lets it
      // go on to read.
      read_available(5ms);  // let the program drain its input
      continue;
    }
    if (n <= 0) throw std::runtime_error("pty: write to the terminal failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Alt is sent as ESC before the letter, in one string, so the program does not take it for a lone
// Esc key: 'x' gives 1B 78.
void PtySession::send_alt(char letter) {
  std::string s = "\x1b";
  s += letter;
  send(s);
}

// The numbers are not in step with the keys: F5 is 15 but F6 is 17, and F10 is 21.
std::string PtySession::f_key(int n) {
  static const char* const kKeys[] = {"\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",   "\x1b[15~",
                                      "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~"};
  if (n < 1 || n > 10) throw std::invalid_argument("pty: no such function key");
  return kKeys[n - 1];
}

void PtySession::send_f(int n) { send(f_key(n)); }

// Left button in the SGR mouse form, "M" for press and "m" for release: click(12, 5) sends
// ESC[<0;12;5M, then the same with m. It is sent whether or not the program asked for mouse
// reports.
void PtySession::click(int col, int row) {
  std::string pos = std::to_string(col) + ";" + std::to_string(row);
  send("\x1b[<0;" + pos + "M");
  send("\x1b[<0;" + pos + "m");
}

void PtySession::double_click(int col, int row) {
  click(col, row);
  click(col, row);
}

PtyCell PtySession::cell(int col, int row) const {
  PtyCell out;
  VTermScreenCell c{};
  VTermPos pos{row - 1, col - 1};
  if (!vterm_screen_get_cell(screen_, pos, &c)) return out;
  // An empty cell and the right half of a wide glyph both read as a space. Combining marks are
  // left out here, while text() keeps them.
  out.ch = (c.chars[0] == 0 || c.chars[0] == 0xFFFFFFFFu) ? U' ' : static_cast<char32_t>(c.chars[0]);
  VTermState* state = vterm_obtain_state(vt_);
  out.fg = palette_index(state, c.fg, true);
  out.bg = palette_index(state, c.bg, false);
  out.bold = c.attrs.bold;
  out.blink = c.attrs.blink;
  // fg and bg are not swapped for a reversed cell; a caller who wants the colours as seen must do
  // that.
  out.reverse = c.attrs.reverse;
  out.underline = c.attrs.underline != 0;
  return out;
}

// The result is UTF-8, so a byte offset in it equals a column only while the row is plain ASCII.
// Blanks at the end are cut; a row off the screen gives an empty string.
std::string PtySession::text(int row) const {
  std::string out;
  if (row < 1 || row > rows_) return out;
  for (int col = 0; col < cols_; ++col) {
    VTermScreenCell c{};
    if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, col}, &c)) break;
    if (c.chars[0] == 0xFFFFFFFFu) continue;  // right half of a wide glyph
    if (c.chars[0] == 0) {
      out += ' ';
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) append_utf8(out, static_cast<char32_t>(c.chars[i]));
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::pair<int, int> PtySession::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  // Column first, as in click() and cell(), though libvterm puts the row first.
  return {pos.col + 1, pos.row + 1};
}

// Shows what has been fed so far and reads nothing new, so a failure message shows the same screen
// the failed check saw.
std::string PtySession::screen_dump() const {
  std::string out = "--- terminal " + std::to_string(cols_) + "x" + std::to_string(rows_);
  auto [col, row] = cursor();
  out += ", cursor " + std::to_string(col) + "," + std::to_string(row);
  if (exit_code_) out += ", exited " + std::to_string(*exit_code_);
  out += " ---\n";
  for (int r = 1; r <= rows_; ++r) {
    char num[16];
    std::snprintf(num, sizeof num, "%2d|", r);
    out += num + text(r) + "\n";
  }
  return out;
}

}  // namespace ondrix::pty
