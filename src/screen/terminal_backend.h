#pragma once
#include <memory>
#include <string>

#include "platform/result.h"
#include "screen/backend.h"

namespace ondrix::screen {

// The page on a real terminal through ncursesw: every cell through the code
// page 437 table, DOS colours mapped to the terminal's, monochrome when the
// terminal has no colours or NO_COLOR is set, keys and mouse decoded.
//
// The page is drawn on the terminal's normal screen, never the alternate one,
// so the last page stays visible after the program ends (as a text screen
// keeps its content), and the shell's prompt below it. A larger terminal
// has the page in its middle; a 24-row one shows its first 24 rows (the last
// holds only fill and shadows); one smaller than 80x24 shows a message
// instead of the page until it is resized.
class TerminalBackend : public Backend {
 public:
  // Takes over the terminal on standard input and output, or says why it
  // cannot (no terminal, unknown terminal type, no UTF-8).
  static Result<std::unique_ptr<TerminalBackend>> open();
  ~TerminalBackend() override;  // gives the terminal back

  bool colour() const override;
  // The terminal is too small for the page and shows the size message instead
  // (keys are then dropped with a bell rather than acted on unseen, but
  // Ctrl-C, Ctrl-\, Alt-Q and Alt-X give Key::Stop, to end unseen).
  bool page_hidden();
  // One of those keys ended a wait for a key while the page was hidden.
  bool quit_unseen() const;
  // Only cells that changed since the last present are sent.
  void present(const CellBuffer& cells, const CursorState& cursor) override;
  // Throws platform::IoError when the terminal has gone away; gives
  // Key::Stop once the descriptor given to stop_on is readable.
  InputEvent read_event() override;
  // A descriptor that becomes readable when the program is asked to stop.
  void stop_on(int fd);
  // The terminal bell stands for a tone (one bell a call); silence waits `ms`.
  void tone(int hz, int ms) override;

  // How long an ESC waits for the rest of a key sequence before it counts as
  // the Esc key (Alt arrives as an ESC prefix).
  static constexpr int kEscapeDelayMs = 25;

  struct State;

 private:
  TerminalBackend();
  std::unique_ptr<State> state_;
};

}  // namespace ondrix::screen
