// A tiny program for the end-to-end tests of the terminal backend: draws a
// known page, then logs every event it reads on the page until 'q'.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

#include "screen/colours.h"
#include "screen/screen.h"
#include "screen/terminal_backend.h"

using namespace ondrix::screen;

namespace {

void draw(Screen& scr, const std::deque<std::string>& log) {
  for (int code = 0; code < 32; ++code) scr.cells().set(code + 1, 1, static_cast<std::uint8_t>(code), 0x07);
  scr.cells().set(1, 2, 178, attr(Yellow, Blue));
  scr.cells().set(2, 2, 219, attr(LightRed, Red));
  scr.cells().set(3, 2, 254, static_cast<std::uint8_t>(attr(LightGreen, Black) | kBlink));
  scr.cells().set(4, 2, 'R', attr(Black, LightGrey));
  scr.write_at(1, 3, 0x07, std::string_view("A\x1b[31mB\x07\x9b" "2J"));
  for (int c = 0; c < 16; ++c) scr.cells().set(c + 1, 4, 'X', attr(static_cast<std::uint8_t>(c), Black));
  for (int c = 0; c < 8; ++c) scr.cells().set(c + 1, 5, ' ', attr(White, static_cast<std::uint8_t>(c)));
  scr.write_at(1, 6, 0x07, scr.colour() ? "Events (colour):" : "Events (mono):");
  scr.fill(1, 7, 80, 17, ' ', 0x07);
  int row = 7;
  for (const auto& line : log) scr.write_at(1, row++, 0x07, line);
  // Row 18: a progress bar 20 of 34 done; row 19: what the kit sets side by side.
  for (int c = 0; c < 34; ++c) scr.cells().set(c + 3, 18, 178, c < 20 ? attr(Yellow, Black) : attr(White, Black));
  scr.write_at(1, 19, attr(DarkGrey, Black), "##");
  scr.write_at(4, 19, attr(Black, LightGrey), "Label");
  scr.write_at(4, 19, attr(Red, LightGrey), "L");
  scr.write_at(12, 19, attr(White, Blue), "Field");
  scr.write_at(20, 19, attr(White, Cyan), "Focus");
  scr.write_at(28, 19, attr(White, Blue), "Item");
  scr.write_at(28, 19, attr(Yellow, Blue), "I");
  scr.write_at(36, 19, attr(Blue, LightGrey), "Bar");
  scr.cells().set(80, 25, 'Z', 0x07);
}

}  // namespace

int main(int argc, char** argv) {
  auto opened = TerminalBackend::open();
  if (!opened) {
    std::fprintf(stderr, "probe: %s\n", opened.error().c_str());
    return 2;
  }
  std::unique_ptr<TerminalBackend> backend = std::move(*opened);
  Screen scr(*backend);
  std::deque<std::string> log;
  draw(scr, log);
  scr.set_cursor(1, 20);
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "hide") scr.set_cursor_shape(CursorShape::Hidden);
  if (mode == "busy") {  // like a batch run: the page changes, no key is read
    for (int i = 0; i < 1000; ++i) {
      draw(scr, {"Busy " + std::to_string(i / 10)});
      scr.refresh();
      ::usleep(10000);
    }
    return 0;
  }
  for (;;) {
    draw(scr, log);
    InputEvent e = scr.read_event();
    if (e.is_char('q') || e.key == Key::Stop) break;
    if (e.is_char('k')) std::abort();
    if (e.is_char('b')) scr.beep();
    log.push_back(describe(e));
    if (log.size() > 10) log.pop_front();
  }
  draw(scr, log);
  scr.cells().set(80, 25, ' ', 0x07);  // nothing below the cursor: the prompt comes back there
  scr.flush();
  return 0;
}
