#include "screen/terminal_backend.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/io_error.h"
#include "platform/write_all.h"
#include "screen/cp437.h"
#include "screen/page_origin.h"
#include "screen/terminal_colours.h"
#include "screen/terminal_keys.h"

// Last: curses and terminfo define many short macros.
#include <curses.h>
#include <term.h>
#undef tone  // a terminfo capability name, and our member

namespace ondrix::screen {

namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;

// Clicks reported (SGR form), and Alt sent as an ESC prefix where xterm would
// otherwise set the eighth bit.
constexpr std::string_view kInputModesOn = "\x1b[?1000h\x1b[?1006h\x1b[?1036h";
constexpr std::string_view kInputModesOff = "\x1b[?1036l\x1b[?1006l\x1b[?1000l";
// What a dying program sends so the shell gets a sane terminal back.
constexpr std::string_view kEmergencyReset = "\x1b[0m\x1b[?25h\x1b[?1036l\x1b[?1006l\x1b[?1000l\r\n";

// SIGHUP, SIGINT and SIGTERM are the program's: they ask it to stop, not die.
constexpr int kFatalSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGXCPU};
constexpr std::size_t kFatalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void write_all(int fd, std::string_view bytes) {
  // A failure is not reported: nothing more can be done for a terminal that is gone.
  try {
    platform::write_all("the terminal", bytes.data(), bytes.size(),
                        [fd](std::size_t, const char* p, std::size_t n) { return ::write(fd, p, n); });
  } catch (const platform::IoError&) {
  }
}

// Read by the signal handlers: only plain data, set before they are installed.
struct Emergency {
  volatile sig_atomic_t armed = 0;
  termios saved{};
  struct sigaction old_actions[kFatalCount]{};
};
Emergency g_emergency;
int g_winch_pipe[2] = {-1, -1};

void on_winch(int) {
  int saved = errno;
  if (g_winch_pipe[1] >= 0) (void)!::write(g_winch_pipe[1], "w", 1);
  errno = saved;
}

void on_fatal(int sig) {
  if (g_emergency.armed) {
    g_emergency.armed = 0;
    tcsetattr(kIn, TCSANOW, &g_emergency.saved);
    (void)!::write(kOut, kEmergencyReset.data(), kEmergencyReset.size());
  }
  // Hand the signal on to whoever had it before (the default: end the program).
  for (std::size_t i = 0; i < kFatalCount; ++i)
    if (kFatalSignals[i] == sig) sigaction(sig, &g_emergency.old_actions[i], nullptr);
  raise(sig);
}

bool utf8_locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

bool valid_cap(const char* s) { return s && s != reinterpret_cast<const char*>(-1); }

std::string small_message(int term_cols, int rows) {
  return "Ondrix needs a terminal of at least 80x24; this one is " + std::to_string(term_cols) + "x" + std::to_string(rows);
}

// Capability strings carry padding and delays ("$<5>") that only tputs
// turns into what the terminal needs; written raw they show as text.
std::string g_tputs_out;
int tputs_collect(int c) {
  g_tputs_out.push_back(static_cast<char>(c));
  return c;
}
void put_capability(const char* cap) {
  g_tputs_out.clear();
  tputs(cap, 1, tputs_collect);
  write_all(kOut, g_tputs_out);
  g_tputs_out.clear();
}

// Keys that end SET unseen while the page is hidden: Ctrl-C and Ctrl-\ as
// typed (the tty sends them as bytes), Alt-Q and Alt-X as decoded.
bool quit_byte(char c) { return c == 0x03 || c == 0x1C; }
bool quit_key(const InputEvent& e) { return e.is_alt('Q') || e.is_alt('X'); }

}  // namespace

struct TerminalBackend::State {
  SCREEN* term = nullptr;
  ColourDepth depth = ColourDepth::Mono;
  KeyDecoder keys;

  CellBuffer page;  // the page last given
  CursorState cursor;
  bool have_page = false;

  CellBuffer shown;  // what the terminal shows of it
  bool shown_valid = false;
  bool shape_valid = false;
  CursorShape shown_shape = CursorShape::Underline;

  int term_rows = 0;
  int term_cols = 0;
  bool too_small = false;
  PageOrigin origin;  // the page is centred on a larger terminal
  int shown_rows = kRows;  // 24 on a 24-row terminal
  int first_row = 1;       // the page row on the terminal's row origin.row
  bool quit_unseen = false;

  std::array<short, 256> pairs{};  // colour pair of ANSI fg * 16 + bg; 0 not yet made
  int next_pair = 1;

  struct sigaction old_winch {};
  bool closed = true;
  int stop_fd = -1;

  static State* open_state;  // for the exit guard
  static void at_exit() {
    if (open_state) open_state->close();
  }

  // fg and bg are DOS colours, 0 to 15.
  short pair_for(int fg, int bg) {
    const auto index = static_cast<std::size_t>(fg * 16 + bg);
    if (pairs[index]) return pairs[index];
    if (next_pair < COLOR_PAIRS && next_pair < 32768) {
      init_pair(static_cast<short>(next_pair), static_cast<short>(fg), static_cast<short>(bg));
      pairs[index] = static_cast<short>(next_pair++);
      return pairs[index];
    }
    // Out of pairs (8-colour terminals have few): keep the background right.
    for (std::size_t f = 0; f < 16; ++f)
      if (pairs[f * 16 + static_cast<std::size_t>(bg)]) return pairs[f * 16 + static_cast<std::size_t>(bg)];
    return 0;
  }

  // `row` is the page row; it goes to the terminal row it has in the view.
  void put_cell(int col, int row, std::uint8_t ch, std::uint8_t attr) {
    const TerminalStyle style = terminal_style(attr, depth);
    attr_t a = A_NORMAL;
    if (style.bold) a |= A_BOLD;
    if (style.blink) a |= A_BLINK;
    if (style.reverse) a |= A_REVERSE;
    if (style.underline) a |= A_UNDERLINE;
    const short pair = depth == ColourDepth::Mono ? 0 : pair_for(style.fg, style.bg);
    const wchar_t glyph[2] = {static_cast<wchar_t>(cp437_to_unicode(ch)), L'\0'};
    cchar_t cell;
    setcchar(&cell, glyph, a, pair, nullptr);
    // The bottom-right cell reports an error (the cursor cannot move on) but is drawn.
    mvwadd_wch(stdscr, origin.row + row - first_row, origin.col + col - 1, &cell);
  }

  void show_small_message() {
    werase(stdscr);
    const std::string text = small_message(term_cols, term_rows);
    const int width = std::max(term_cols, 1);
    const int needed = static_cast<int>((text.size() + static_cast<std::size_t>(width) - 1) / static_cast<std::size_t>(width));
    int row = std::max(0, (term_rows - needed) / 2);
    for (std::size_t at = 0; at < text.size() && row < term_rows; at += static_cast<std::size_t>(width), ++row) {
      const std::string part = text.substr(at, static_cast<std::size_t>(width));
      const int col = std::max(0, (term_cols - static_cast<int>(part.size())) / 2);
      mvwaddnstr(stdscr, row, col, part.c_str(), static_cast<int>(part.size()));
    }
    curs_set(0);
    shape_valid = false;
    wnoutrefresh(stdscr);
    doupdate();
  }

  void draw() {
    if (too_small) {
      show_small_message();
      return;
    }
    if (!have_page) return;
    const int first = first_shown_row(page, cursor, term_rows);
    if (first != first_row) {
      first_row = first;
      wclear(stdscr);
      shown_valid = false;
    }
    for (int row = first_row; row < first_row + shown_rows; ++row) {
      for (int col = 1; col <= kColumns; ++col) {
        const std::uint8_t ch = page.ch(col, row);
        const std::uint8_t attr = page.attr(col, row);
        if (!shown_valid || shown.ch(col, row) != ch || shown.attr(col, row) != attr) put_cell(col, row, ch, attr);
      }
    }
    shown = page;
    shown_valid = true;
    if (!shape_valid || shown_shape != cursor.shape) {
      curs_set(cursor.shape == CursorShape::Hidden ? 0 : cursor.shape == CursorShape::Block ? 2 : 1);
      shown_shape = cursor.shape;
      shape_valid = true;
    }
    wmove(stdscr, origin.row + std::clamp(cursor.row, first_row, first_row + shown_rows - 1) - first_row,
          origin.col + std::clamp(cursor.col, 1, kColumns) - 1);
    wnoutrefresh(stdscr);
    doupdate();
  }

  void measure() {
    getmaxyx(stdscr, term_rows, term_cols);
    too_small = term_rows < kLeastRows || term_cols < kColumns;
    shown_rows = std::min(term_rows, kRows);
    origin = page_origin(term_cols, term_rows);
  }

  // A resize seen outside read_event (a batch run only presents) is dealt with
  // at the next present.
  bool take_resize() {
    char drain[64];
    bool any = false;
    while (::read(g_winch_pipe[0], drain, sizeof drain) > 0) any = true;
    if (any) resized();
    return any;
  }

  void resized() {
    winsize ws{};
    if (ioctl(kOut, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resize_term(ws.ws_row, ws.ws_col);
    measure();
    wclear(stdscr);  // everything is sent again
    shown_valid = false;
    shape_valid = false;
    draw();
    if (!too_small && !have_page) {
      wnoutrefresh(stdscr);
      doupdate();
    }
  }

  void close() {
    if (closed) return;
    closed = true;
    open_state = nullptr;
    g_emergency.armed = 0;
    take_resize();
    if (too_small) {
      // The size message goes with the program; what is printed next starts at the top.
      werase(stdscr);
      wmove(stdscr, 0, 0);
      wnoutrefresh(stdscr);
      doupdate();
    }
    const bool place_cursor = have_page || too_small;
    const Prompt prompt = too_small ? Prompt{} : prompt_place();
    endwin();  // leaves the cursor on the terminal's last row
    write_all(kOut, kInputModesOff);
    if (place_cursor) {
      const char* cup = tigetstr("cup");
      if (valid_cap(cup)) {
        if (const char* to = tiparm(cup, prompt.row, 0)) put_capability(to);
        // The page reaches the last row: one line more brings the prompt below it.
        if (prompt.scroll) write_all(kOut, "\r\n");
      }
    }
    delscreen(term);
    term = nullptr;
    release_signals();
  }

  // Where the shell's prompt comes back: at the left edge, on the page
  // cursor's row or the row below the last one that shows more than fill
  // and shadows, whichever is lower; on a blank page (the end of a run) at
  // the top.
  struct Prompt {
    int row = 0;          // 0-based terminal row
    bool scroll = false;  // a new line is needed past the terminal's last row
  };
  Prompt prompt_place() const {
    if (!have_page) return {};
    int last = 0;  // the last page row in view that says something
    bool blank = true;
    for (int row = first_row; row < first_row + shown_rows; ++row) {
      if (!row_is_backdrop(page, row)) last = row;
      for (int col = 1; col <= kColumns && blank; ++col) blank = cell_is_blank(page, col, row);
    }
    if (blank) return {};
    const int at_cursor = origin.row + std::clamp(cursor.row, first_row, first_row + shown_rows - 1) - first_row;
    const int below = last == 0 ? 0 : origin.row + last - first_row + 1;
    const int row = std::max(at_cursor, below);
    if (row >= term_rows) return {term_rows - 1, true};
    return {row, false};
  }

  void release_signals() {
    for (std::size_t i = 0; i < kFatalCount; ++i) sigaction(kFatalSignals[i], &g_emergency.old_actions[i], nullptr);
    sigaction(SIGWINCH, &old_winch, nullptr);
    for (int& fd : g_winch_pipe) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }
};

TerminalBackend::State* TerminalBackend::State::open_state = nullptr;

TerminalBackend::TerminalBackend() : state_(std::make_unique<State>()) {}

TerminalBackend::~TerminalBackend() { state_->close(); }

Result<std::unique_ptr<TerminalBackend>> TerminalBackend::open() {
  if (State::open_state)
    return fail("the terminal is already in use");
  if (!isatty(kIn) || !isatty(kOut))
    return fail("standard input and output are not a terminal");
  // Only the character type: number formats and the like stay as they are.
  std::setlocale(LC_CTYPE, "");
  if (!utf8_locale()) std::setlocale(LC_CTYPE, "C.UTF-8");
  if (!utf8_locale())
    return fail("no UTF-8 locale is available (C.UTF-8 is needed)");
  const char* term_name = std::getenv("TERM");
  if (!term_name || !*term_name)
    return fail("TERM is not set");
  // A terminal type without a description fails here, where nothing is kept,
  // rather than in newterm (which leaks what it had made on the way out).
  int setup_error = 0;
  if (setupterm(term_name, kOut, &setup_error) != OK)
    return fail(std::string("unknown terminal type '") + term_name + "'");
  del_curterm(cur_term);
  if (tcgetattr(kIn, &g_emergency.saved) != 0)
    return fail(std::string("cannot read the terminal settings: ") + std::strerror(errno));
  if (pipe2(g_winch_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return fail(std::string("cannot watch the terminal size: ") + std::strerror(errno));
  std::unique_ptr<TerminalBackend> backend(new TerminalBackend());
  State& s = *backend->state_;

  // Our handlers go in before curses starts, so it keeps its own out.
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_winch;
  sigaction(SIGWINCH, &sa, &s.old_winch);
  sa.sa_handler = on_fatal;
  for (std::size_t i = 0; i < kFatalCount; ++i) sigaction(kFatalSignals[i], &sa, &g_emergency.old_actions[i]);

  use_tioctl(TRUE);  // the real window size, even with LINES and COLUMNS exported
  s.term = newterm(term_name, stdout, stdin);
  if (!s.term) {
    s.release_signals();
    return fail(std::string("cannot start the terminal '") + term_name + "'");
  }
  s.closed = false;
  g_emergency.armed = 1;
  State::open_state = &s;
  static bool guard_registered = false;
  if (!guard_registered) guard_registered = std::atexit(&State::at_exit) == 0;

  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);  // keys are decoded here, from the bytes
  typeahead(-1);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);

  // In monochrome colours are never started, so the terminal keeps its own.
  const char* no_color = std::getenv("NO_COLOR");
  int colours = 0;
  if (colour_depth(has_colors() ? tigetnum("colors") : 0, no_color) != ColourDepth::Mono && start_color() == OK) colours = COLORS;
  s.depth = colour_depth(colours, no_color);

  // Stay on the normal screen: curses has already queued the switch to the
  // alternate one, so send it, switch straight back, and blank both strings
  // so neither is sent again (at the end, or after a suspend).
  char* enter_alt = tigetstr("smcup");
  char* leave_alt = tigetstr("rmcup");
  std::string leave;
  if (valid_cap(leave_alt)) {
    leave = leave_alt;
    leave_alt[0] = '\0';
  }
  if (valid_cap(enter_alt)) enter_alt[0] = '\0';
  wnoutrefresh(stdscr);
  doupdate();
  if (!leave.empty()) put_capability(leave.c_str());
  clearok(curscr, TRUE);
  write_all(kOut, kInputModesOn);

  s.measure();
  if (s.too_small) s.show_small_message();
  return backend;
}

bool TerminalBackend::colour() const { return state_->depth != ColourDepth::Mono; }

void TerminalBackend::stop_on(int fd) { state_->stop_fd = fd; }

bool TerminalBackend::quit_unseen() const { return state_->quit_unseen; }

bool TerminalBackend::page_hidden() {
  State& s = *state_;
  if (s.closed) return true;
  s.take_resize();
  return s.too_small;
}

void TerminalBackend::present(const CellBuffer& cells, const CursorState& cursor) {
  State& s = *state_;
  if (s.closed) return;
  s.page = cells;
  s.cursor = cursor;
  s.have_page = true;
  if (s.take_resize()) return;  // drawn anew already
  if (!s.too_small) s.draw();
}

InputEvent TerminalBackend::read_event() {
  State& s = *state_;
  for (;;) {
    if (auto e = s.keys.next()) {
      // Keys typed while the page is hidden would act on a screen nobody sees.
      if (s.too_small && e->key != Key::Resize) {
        if (quit_key(*e)) {
          s.quit_unseen = true;
          return InputEvent::of(Key::Stop);
        }
        beep();
        continue;
      }
      return *e;
    }
    if (s.closed) throw platform::IoError("the terminal has been given back");
    pollfd fds[3] = {{kIn, POLLIN, 0}, {g_winch_pipe[0], POLLIN, 0}, {s.stop_fd, POLLIN, 0}};
    const int r = ::poll(fds, s.stop_fd >= 0 ? 3 : 2, s.keys.waiting() ? kEscapeDelayMs : -1);
    if (r < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      throw platform::IoError(std::string("cannot read the terminal: ") + std::strerror(err), err);
    }
    if (r == 0) {
      s.keys.flush(now_ms());
      continue;
    }
    if (s.stop_fd >= 0 && (fds[2].revents & POLLIN)) return InputEvent::of(Key::Stop);
    if ((fds[1].revents & POLLIN) && s.take_resize()) return InputEvent::of(Key::Resize);
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[256];
      const ssize_t n = ::read(kIn, buf, sizeof buf);
      if (n > 0) {
        if (s.too_small && std::any_of(buf, buf + n, quit_byte)) {
          s.quit_unseen = true;
          return InputEvent::of(Key::Stop);
        }
        s.keys.feed(std::string_view(buf, static_cast<std::size_t>(n)), now_ms());
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        throw platform::IoError("the terminal has gone away", n < 0 ? errno : 0);
      }
    }
  }
}

void TerminalBackend::tone(int hz, int ms) {
  if (state_->closed) return;
  if (hz > 0) {
    beep();
    ms = std::min(ms, 100);  // the bell has no length; keep the wait short
  }
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace ondrix::screen
