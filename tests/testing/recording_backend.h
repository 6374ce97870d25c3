#pragma once
#include <vector>

#include "screen/memory_backend.h"

namespace ondrix::screen {

// A memory backend that keeps a copy of the page as shown each time a key
// is asked for, so a test can look at a modal box after it has closed again.
class RecordingBackend : public MemoryBackend {
 public:
  using MemoryBackend::MemoryBackend;

  InputEvent read_event() override {
    seen_.push_back(shown());
    return MemoryBackend::read_event();
  }
  // The page as it stood when the n-th key (from 0) was read.
  const CellBuffer& seen(std::size_t n) const { return seen_.at(n); }
  std::size_t reads() const { return seen_.size(); }

 private:
  std::vector<CellBuffer> seen_;
};

// The characters of columns first..last of a row of a page.
inline std::string row_of(const CellBuffer& page, int row, int first = 1, int last = kColumns) {
  std::string out;
  for (int col = first; col <= last; ++col) out += static_cast<char>(page.ch(col, row));
  return out;
}

// True when `text` appears anywhere on the page (row by row).
inline bool page_has(const CellBuffer& page, std::string_view text) {
  for (int row = 1; row <= kRows; ++row)
    if (row_of(page, row).find(text) != std::string::npos) return true;
  return false;
}

}  // namespace ondrix::screen
