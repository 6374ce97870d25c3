#pragma once
// A forum file as the tests lay it down.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/forum_record.h"

namespace ondrix::testing {

// The records one after another, then `tail` bytes of `fill` (the start of
// a record the file does not hold whole).
inline std::vector<std::uint8_t> forum_file_bytes(const std::vector<config::ForumRecord>& records,
                                                  std::size_t tail = 0, std::uint8_t fill = 0) {
  std::vector<std::uint8_t> out;
  for (const config::ForumRecord& r : records) out.insert(out.end(), r.bytes().begin(), r.bytes().end());
  out.insert(out.end(), tail, fill);
  return out;
}

}  // namespace ondrix::testing
