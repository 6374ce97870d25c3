#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace ondrix::exchange {

// The newest `bound` message identities (64-bit, never 0) seen, the oldest
// forgotten first: a ring of the identities in the order they came, and an
// open-addressed table of 4-byte places in the ring, twice as many slots as
// it holds at most. 8 + 2 * 4 = 16 bytes an identity once full. The ring
// and the table grow with what they hold, so a history far below its
// bound costs little more than what it holds.
class IdentitySet {
 public:
  // A bound of at most 2^31 - 1.
  explicit IdentitySet(std::size_t bound);

  // Room in the table for `count` before it next grows (at most the bound):
  // sized once for a history read whole, it never holds an old and a new
  // table at once.
  void reserve(std::size_t count);

  // False when it is there or is 0; forgets the oldest when full.
  bool insert(std::uint64_t id);
  bool contains(std::uint64_t id) const;
  std::size_t size() const { return count_; }
  std::size_t bound() const { return bound_; }
  void clear();

  // The identities oldest first as 8-byte little-endian records, laid out
  // in the ring's own memory (no copy as large as the set): the set is of
  // no further use until clear().
  std::span<const std::uint8_t> take_as_records();

 private:
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  std::size_t home(std::uint64_t id) const;
  std::size_t slot_of(std::uint64_t id) const;  // slots_ when absent
  void forget_oldest();
  void place(std::size_t at);  // the table entry of ring place `at`

  std::size_t bound_;
  std::size_t room_;   // held before the table grows, at most the bound
  std::size_t slots_;  // 2 * room
  std::unique_ptr<std::uint64_t[], Free> ring_;
  std::unique_ptr<std::uint32_t[], Free> table_;  // place in the ring + 1; 0: free
  std::size_t oldest_ = 0;
  std::size_t count_ = 0;
};

}  // namespace ondrix::exchange
