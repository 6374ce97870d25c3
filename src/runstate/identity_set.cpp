#include "runstate/identity_set.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ondrix::exchange {
namespace {

template <typename T>
T* allocate(std::size_t count, bool zeroed) {
  // calloc of a large block maps fresh pages: none is touched until used.
  void* p = zeroed ? std::calloc(count, sizeof(T)) : std::malloc(count * sizeof(T));
  if (!p) throw std::bad_alloc();
  return static_cast<T*>(p);
}

}  // namespace

namespace {
// Small: a forum held for a pass holds its history open with a few new ids.
constexpr std::size_t kFirstRoom = 64;
}  // namespace

IdentitySet::IdentitySet(std::size_t bound)
    : bound_(std::clamp<std::size_t>(bound, 1, 0x7FFFFFFF)),
      room_(std::min(bound_, kFirstRoom)),
      slots_(2 * room_),
      ring_(allocate<std::uint64_t>(room_, false)),
      table_(allocate<std::uint32_t>(slots_, true)) {}

void IdentitySet::reserve(std::size_t count) {
  count = std::min(count, bound_);
  if (count <= room_) return;
  // The ring grows with the table: until it is full it holds its ids from
  // place 0 on, in order, so a larger block keeps them where they are.
  void* ring = std::realloc(ring_.get(), count * sizeof(std::uint64_t));
  if (!ring) throw std::bad_alloc();
  (void)ring_.release();
  ring_.reset(static_cast<std::uint64_t*>(ring));
  room_ = count;
  slots_ = 2 * room_;
  table_.reset(allocate<std::uint32_t>(slots_, true));
  for (std::size_t k = 0; k < count_; ++k) place(oldest_ + k < bound_ ? oldest_ + k : oldest_ + k - bound_);
}

void IdentitySet::place(std::size_t at) {
  std::size_t i = home(ring_[at]);
  while (table_[i] != 0) i = i + 1 == slots_ ? 0 : i + 1;
  table_[i] = static_cast<std::uint32_t>(at + 1);
}

// The top bits of a multiply spread ids that share their low bits, and a
// second multiply maps them onto the table's size, a power of two or not.
std::size_t IdentitySet::home(std::uint64_t id) const {
  const std::uint64_t mixed = id * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>((static_cast<unsigned __int128>(mixed) * slots_) >> 64);
}

std::size_t IdentitySet::slot_of(std::uint64_t id) const {
  for (std::size_t i = home(id);; i = i + 1 == slots_ ? 0 : i + 1) {
    const std::uint32_t at = table_[i];
    if (at == 0) return slots_;
    if (ring_[at - 1] == id) return i;
  }
}

bool IdentitySet::contains(std::uint64_t id) const { return id != 0 && slot_of(id) != slots_; }

bool IdentitySet::insert(std::uint64_t id) {
  if (id == 0 || contains(id)) return false;
  if (count_ == bound_) forget_oldest();
  if (count_ == room_) reserve(2 * room_);
  std::size_t at = oldest_ + count_;
  if (at >= bound_) at -= bound_;
  ring_[at] = id;
  ++count_;
  place(at);
  return true;
}

// Linear probing without tombstones: each later entry of the cluster that
// may sit in the hole moves into it, so every lookup still finds its id.
void IdentitySet::forget_oldest() {
  std::size_t hole = slot_of(ring_[oldest_]);
  for (std::size_t j = hole + 1 == slots_ ? 0 : hole + 1; table_[j] != 0; j = j + 1 == slots_ ? 0 : j + 1) {
    const std::size_t want = home(ring_[table_[j] - 1]);
    // Stays when its home lies cyclically in (hole, j].
    const bool stays = hole <= j ? (want > hole && want <= j) : (want > hole || want <= j);
    if (stays) continue;
    table_[hole] = table_[j];
    hole = j;
  }
  table_[hole] = 0;
  oldest_ = oldest_ + 1 == bound_ ? 0 : oldest_ + 1;
  --count_;
}

void IdentitySet::clear() {
  // Fresh untouched pages again, where the old ones would all be written.
  table_.reset(allocate<std::uint32_t>(slots_, true));
  oldest_ = 0;
  count_ = 0;
}

std::span<const std::uint8_t> IdentitySet::take_as_records() {
  std::uint64_t* ring = ring_.get();
  // Only a full ring has forgotten any, so only a full one starts elsewhere than at 0.
  if (oldest_ != 0) std::rotate(ring, ring + oldest_, ring + bound_);
  oldest_ = 0;
  auto* bytes = reinterpret_cast<std::uint8_t*>(ring);
  for (std::size_t r = 0; r < count_; ++r) {
    const std::uint64_t v = ring[r];
    for (std::size_t i = 0; i < 8; ++i) bytes[r * 8 + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  return {bytes, count_ * 8};
}

}  // namespace ondrix::exchange
