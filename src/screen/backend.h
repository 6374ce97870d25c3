#pragma once
#include <cstdint>

#include "screen/cell_buffer.h"
#include "screen/input_event.h"

namespace ondrix::screen {

enum class CursorShape : std::uint8_t { Hidden, Underline, Block };

struct CursorState {
  int col = 1;  // 1-based screen cell
  int row = 1;
  CursorShape shape = CursorShape::Underline;
  bool operator==(const CursorState&) const = default;
};

// Where the page goes and where keys come from: the terminal, or memory in tests.
class Backend {
 public:
  virtual ~Backend() = default;
  // Colour display (true) or monochrome.
  virtual bool colour() const = 0;
  // Shows the page. Called at a capped rate; the backend may compare with what it showed last.
  virtual void present(const CellBuffer& cells, const CursorState& cursor) = 0;
  // Waits for the next key or mouse event; Key::Stop when the program is
  // asked to stop meanwhile.
  virtual InputEvent read_event() = 0;
  // A tone of `hz` for `ms` milliseconds (hz 0: silence for that long).
  virtual void tone(int hz, int ms) = 0;
};

}  // namespace ondrix::screen
