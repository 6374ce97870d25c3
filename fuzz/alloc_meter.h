#pragma once
// The heap a harness step takes: operator new and delete counted (the
// harnesses that link alloc_meter.cpp), so a reader can be held to a bound
// on the memory it takes for an input of a given size.
#include <cstddef>

namespace ondrix::fuzz {

// The most bytes held at once since it was made, above what was held then.
class AllocationPeak {
 public:
  AllocationPeak();
  std::size_t bytes() const;

 private:
  std::size_t base_;
};

}  // namespace ondrix::fuzz
