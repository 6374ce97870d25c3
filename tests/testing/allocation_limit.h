#pragma once
#include <cstddef>

namespace ondrix::testing {

// From now on every allocation of at least `bytes` throws std::bad_alloc, as
// when memory has run out; 0 refuses nothing. Linking this in replaces the
// global operator new of the test binary.
void refuse_allocations_from(std::size_t bytes);

// Refuses from `bytes` while it lives.
class RefusedAllocations {
 public:
  explicit RefusedAllocations(std::size_t bytes) { refuse_allocations_from(bytes); }
  ~RefusedAllocations() { refuse_allocations_from(0); }
  RefusedAllocations(const RefusedAllocations&) = delete;
  RefusedAllocations& operator=(const RefusedAllocations&) = delete;
};

}  // namespace ondrix::testing
