#pragma once
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screen/backend.h"

namespace ondrix::screen {

// The page kept in memory and keys played from a script: for tests, and for
// runs without a terminal (where nothing is ever shown).
class MemoryBackend : public Backend {
 public:
  explicit MemoryBackend(bool colour = true) : colour_(colour) {}

  bool colour() const override { return colour_; }
  void present(const CellBuffer& cells, const CursorState& cursor) override;
  // Next scripted event; throws platform::IoError when the script has run
  // out, as a terminal that has gone away does, so a test that waits for a
  // key it never gave fails instead of hanging.
  InputEvent read_event() override;
  void tone(int hz, int ms) override { tones_.emplace_back(hz, ms); }

  void push(InputEvent e) { script_.push_back(e); }
  void push(std::initializer_list<InputEvent> events);
  void push(Key k) { push(InputEvent::of(k)); }
  void type(std::string_view text);  // one Char event per byte
  std::size_t pending() const { return script_.size(); }

  const CellBuffer& shown() const { return shown_; }
  const CursorState& cursor() const { return cursor_; }
  int presents() const { return presents_; }
  const std::vector<std::pair<int, int>>& tones() const { return tones_; }

  // The characters of columns first..last of a shown row, as raw bytes.
  std::string row_text(int row, int first = 1, int last = kColumns) const;

 private:
  bool colour_;
  CellBuffer shown_;
  CursorState cursor_;
  int presents_ = 0;
  std::deque<InputEvent> script_;
  std::vector<std::pair<int, int>> tones_;
};

}  // namespace ondrix::screen
