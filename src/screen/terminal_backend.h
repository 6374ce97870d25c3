#pragma once
#include <memory>
#include <string>

#include "screen/backend.h"

namespace ondrix::screen {

// The page on a real terminal through ncursesw: every cell through the code
// page 437 table, DOS colours mapped to the terminal's, monochrome when the
// terminal has no colours or NO_COLOR is set, keys and mouse decoded.
class TerminalBackend : public Backend {
 public:
  // Takes over the terminal; nullptr with `error` set when it cannot.
  static std::unique_ptr<TerminalBackend> open(std::string& error);
  ~TerminalBackend() override;  // gives the terminal back

  bool colour() const override;
  void present(const CellBuffer& cells, const CursorState& cursor) override;
  InputEvent read_event() override;
  void tone(int hz, int ms) override;

 private:
  TerminalBackend();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ondrix::screen
