// Lets a test make large allocations fail as if memory had run out.
#include "testing/allocation_limit.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace ondrix::testing {

namespace {
std::atomic<std::size_t> refuse_from{0};  // 0: refuse nothing
}

void refuse_allocations_from(std::size_t bytes) { refuse_from = bytes; }

}  // namespace ondrix::testing

void* operator new(std::size_t n) {
  std::size_t limit = ondrix::testing::refuse_from;
  if (limit != 0 && n >= limit) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
