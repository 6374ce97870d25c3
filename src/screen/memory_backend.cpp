/*
 * Plays the terminal from memory: present() keeps a copy of the latest page and cursor, while
 * read_event() takes from the front of the queue that push() and type() fill at the back.
 */
#include "screen/memory_backend.h"

#include "platform/io_error.h"

namespace ondrix::screen {

void MemoryBackend::present(const CellBuffer& cells, const CursorState& cursor) {
  shown_ = cells;
  cursor_ = cursor;
  ++presents_;
}

InputEvent MemoryBackend::read_event() {
  if (script_.empty()) throw platform::IoError("memory backend: the key script has run out");
  InputEvent e = script_.front();
  script_.pop_front();
  return e;
}

void MemoryBackend::push(std::initializer_list<InputEvent> events) {
  for (const InputEvent& e : events) script_.push_back(e);
}

void MemoryBackend::type(std::string_view text) {
  for (char c : text) script_.push_back(InputEvent::character(static_cast<std::uint8_t>(c)));
}

// Both ends are included: columns 3 to 5 give three bytes, and `last` below `first` gives an empty
// string.
std::string MemoryBackend::row_text(int row, int first, int last) const {
  std::string out;
  for (int col = first; col <= last; ++col) out += static_cast<char>(shown_.ch(col, row));
  return out;
}

}  // namespace ondrix::screen
