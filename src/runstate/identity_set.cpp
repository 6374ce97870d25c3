#include "runstate/identity_set.h"

#include <algorithm>
#include <bit>

namespace ondrix::exchange {

namespace {

constexpr std::size_t kFewestSlots = 8;

// Slots for `count` identities at most 70% full.
std::size_t slots_for(std::size_t count) { return std::bit_ceil(std::max(kFewestSlots, count / 7 * 10 + 10)); }

}  // namespace

IdentitySet::IdentitySet(std::size_t expected) { rehash(slots_for(expected)); }

// Fibonacci hashing: the top bits of a multiply spread even ids that share
// their low bits.
std::size_t IdentitySet::home(std::uint64_t id) const {
  return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ull) >> shift_);
}

std::size_t IdentitySet::slot_of(std::uint64_t id) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = home(id);; i = (i + 1) & mask) {
    if (slots_[i] == id) return i;
    if (slots_[i] == 0) return slots_.size();
  }
}

bool IdentitySet::contains(std::uint64_t id) const { return id != 0 && slot_of(id) != slots_.size(); }

bool IdentitySet::insert(std::uint64_t id) {
  if (id == 0) return false;
  if ((size_ + 1) * 10 > slots_.size() * 7) rehash(slots_.size() * 2);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home(id);
  for (; slots_[i] != 0; i = (i + 1) & mask)
    if (slots_[i] == id) return false;
  slots_[i] = id;
  ++size_;
  return true;
}

bool IdentitySet::erase(std::uint64_t id) {
  if (id == 0) return false;
  std::size_t hole = slot_of(id);
  if (hole == slots_.size()) return false;
  // Linear probing without tombstones: each later entry of the cluster that
  // may sit in the hole moves into it, so every lookup still finds its id.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t j = (hole + 1) & mask; slots_[j] != 0; j = (j + 1) & mask) {
    const std::size_t want = home(slots_[j]);
    // Stays when its home lies cyclically in (hole, j].
    const bool stays = hole <= j ? (want > hole && want <= j) : (want > hole || want <= j);
    if (stays) continue;
    slots_[hole] = slots_[j];
    hole = j;
  }
  slots_[hole] = 0;
  --size_;
  return true;
}

void IdentitySet::clear() {
  std::fill(slots_.begin(), slots_.end(), 0);
  size_ = 0;
}

void IdentitySet::rehash(std::size_t slots) {
  std::vector<std::uint64_t> old(slots, 0);
  old.swap(slots_);
  shift_ = static_cast<unsigned>(64 - std::countr_zero(slots));
  size_ = 0;
  for (std::uint64_t id : old)
    if (id != 0) insert(id);
}

}  // namespace ondrix::exchange
