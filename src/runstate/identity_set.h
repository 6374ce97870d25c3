#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ondrix::exchange {

// A set of message identities (64-bit, never 0) in one open-addressed table
// of 8-byte slots, at most 70% full: a history of 20,000 messages in 256 KB
// and no heap node each, where a node-based set takes 40 bytes a message.
class IdentitySet {
 public:
  // Room for `expected` identities before the table first grows.
  explicit IdentitySet(std::size_t expected = 0);

  bool insert(std::uint64_t id);  // false when it is there or is 0
  bool erase(std::uint64_t id);   // false when it is not there
  bool contains(std::uint64_t id) const;
  std::size_t size() const { return size_; }
  void clear();  // keeps the table
  std::size_t slots() const { return slots_.size(); }

 private:
  std::size_t home(std::uint64_t id) const;
  std::size_t slot_of(std::uint64_t id) const;  // slots() when absent
  void rehash(std::size_t slots);

  std::vector<std::uint64_t> slots_;  // 0: free; a power of two of them
  std::size_t size_ = 0;
  unsigned shift_ = 0;  // 64 - log2(slots)
};

}  // namespace ondrix::exchange
