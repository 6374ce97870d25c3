/*
 * Keeps an ordered set of 32-bit numbers in three levels: the top 8 bits pick a group, the upper
 * 16 a chunk, and the lower 16 a place in that chunk's array or bitmap. Lookups and changes
 * binary-search the groups, then the group's chunks, and leave the rest to the chunk; ordered
 * queries start at the same spot and walk upward. A chunk's capacity_ tells which member of its
 * union is live, so the two must change together. Erasing drops a chunk or group as it empties,
 * which highest() relies on.
 */
#include "platform/number_set.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ondrix::platform {

namespace {

// 0x01020304 has key 0x0102, low half 0x0304 and group 0x01. The group is the key's own upper
// byte, so keys ascend from one group to the next as well as within one.
constexpr std::uint16_t key_of(std::uint32_t n) { return static_cast<std::uint16_t>(n >> 16); }
constexpr std::uint16_t low_of(std::uint32_t n) { return static_cast<std::uint16_t>(n & 0xFFFF); }
constexpr std::uint8_t group_of(std::uint32_t n) { return static_cast<std::uint8_t>(n >> 24); }

template <typename Chunks>
auto chunk_at_or_above(Chunks& chunks, std::uint16_t key) {
  return std::lower_bound(chunks.begin(), chunks.end(), key,
                          [](const auto& chunk, std::uint16_t k) { return chunk.key() < k; });
}

}  // namespace

NumberSet::Chunk::Chunk(Chunk&& other) noexcept
    : key_(other.key_), capacity_(other.capacity_), count_(other.count_), data_(other.data_) {
  // The union copy took the inline numbers or the heap pointer; the source must become an empty
  // inline chunk, or both destructors would free one block.
  other.capacity_ = kInline;
  other.count_ = 0;
}

NumberSet::Chunk& NumberSet::Chunk::operator=(Chunk&& other) noexcept {
  // Moving a chunk onto itself would otherwise free the very block it is about to take.
  if (this != &other) {
    release();
    key_ = other.key_;
    capacity_ = other.capacity_;
    count_ = other.count_;
    data_ = other.data_;
    other.capacity_ = kInline;
    other.count_ = 0;
  }
  return *this;
}

// Leaves count_ and the old pointer as they are, so a caller that goes on using the chunk must set
// data_ first and then capacity_.
void NumberSet::Chunk::release() {
  if (is_bitmap())
    delete[] data_.bits;
  else if (capacity_ != kInline)
    delete[] data_.array;
  capacity_ = kInline;
}

bool NumberSet::Chunk::contains(std::uint16_t low) const {
  // Number 200 is bit 8 of word 3: 200 >> 6 is 3, 200 & 63 is 8.
  if (is_bitmap()) return (data_.bits[low >> 6] >> (low & 63)) & 1u;
  const std::uint16_t* v = values();
  return std::binary_search(v, v + count_, low);
}

void NumberSet::Chunk::to_bitmap() {
  // Allocated before anything is released, so a throw leaves the array intact. The trailing ()
  // zeroes the words, which the loop below relies on as it only sets bits.
  auto* bits = new std::uint64_t[kWords]();
  const std::uint16_t* v = values();
  for (std::uint32_t i = 0; i < count_; ++i) bits[v[i] >> 6] |= std::uint64_t{1} << (v[i] & 63);
  release();
  data_.bits = bits;
  capacity_ = kBitmap;
}

bool NumberSet::Chunk::insert(std::uint16_t low) {
  if (is_bitmap()) {
    std::uint64_t& word = data_.bits[low >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (low & 63);
    if (word & bit) return false;
    word |= bit;
    ++count_;
    return true;
  }
  std::uint16_t* v = values();
  std::uint16_t* at = std::lower_bound(v, v + count_, low);
  if (at != v + count_ && *at == low) return false;
  // Duplicates have already returned, so only a 4,097th distinct number converts the chunk. The
  // repeated call then takes the bitmap branch and goes no deeper.
  if (count_ == kArrayMost) {
    to_bitmap();
    return insert(low);
  }
  const auto before = static_cast<std::size_t>(at - v);
  const std::size_t after = count_ - before;
  // Room goes 4, 8, 16, 24, 36, 54 and so on, capped at 4,096, so it can't be mistaken for
  // kBitmap.
  if (count_ == capacity_) {
    // Grows by half, not double: this is the memory the layout saves.
    const std::uint32_t room =
        std::min<std::uint32_t>(kArrayMost, capacity_ < 16 ? capacity_ * 2u : capacity_ + capacity_ / 2u);
    auto* fresh = new std::uint16_t[room];
    std::memcpy(fresh, v, before * sizeof *v);
    fresh[before] = low;
    std::memcpy(fresh + before + 1, at, after * sizeof *v);
    // The old storage may go only after both copies: v and at point into it, and an inline array
    // shares its bytes with the pointer stored next.
    release();
    data_.array = fresh;
    capacity_ = static_cast<std::uint16_t>(room);
  } else {
    std::memmove(at + 1, at, after * sizeof *v);
    *at = low;
  }
  ++count_;
  return true;
}

bool NumberSet::Chunk::erase(std::uint16_t low) {
  if (is_bitmap()) {
    std::uint64_t& word = data_.bits[low >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (low & 63);
    if (!(word & bit)) return false;
    word &= ~bit;
    // The chunk stays a bitmap however few bits are left; it does not turn back into an array.
    --count_;
    return true;
  }
  std::uint16_t* v = values();
  std::uint16_t* at = std::lower_bound(v, v + count_, low);
  if (at == v + count_ || *at != low) return false;
  std::memmove(at, at + 1, static_cast<std::size_t>(v + count_ - at - 1) * sizeof *v);
  --count_;
  return true;
}

std::optional<std::uint16_t> NumberSet::Chunk::next_from(std::uint32_t low) const {
  if (low > 0xFFFF) return std::nullopt;
  if (is_bitmap()) {
    std::size_t w = low >> 6;
    // Masks off the bits below `low` in the first word only. For 70 that is word 1 with bits 6 and
    // up kept; later words are taken whole.
    std::uint64_t word = data_.bits[w] & (~std::uint64_t{0} << (low & 63));
    for (;;) {
      if (word != 0) return static_cast<std::uint16_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
      if (++w == kWords) return std::nullopt;
      word = data_.bits[w];
    }
  }
  const std::uint16_t* v = values();
  const std::uint16_t* at = std::lower_bound(v, v + count_, low);
  if (at == v + count_) return std::nullopt;
  return *at;
}

std::uint16_t NumberSet::Chunk::highest() const {
  if (!is_bitmap()) return values()[count_ - 1];
  // Testing before the decrement lets the unsigned index reach 0 without wrapping. If word 1 has
  // bit 5 as its highest, countl_zero gives 58 and the result is 64 + 63 - 58 = 69.
  for (std::size_t w = kWords; w-- > 0;)
    if (data_.bits[w] != 0)
      return static_cast<std::uint16_t>(w * 64 + 63 - static_cast<std::size_t>(std::countl_zero(data_.bits[w])));
  return 0;  // not reached: the set drops a chunk once empty
}

std::uint32_t NumberSet::Chunk::count_from(std::uint16_t low) const {
  if (is_bitmap()) {
    std::size_t w = low >> 6;
    // Only the first word needs the mask; the words above it count in full.
    auto count = static_cast<std::uint32_t>(std::popcount(data_.bits[w] & (~std::uint64_t{0} << (low & 63))));
    while (++w < kWords) count += static_cast<std::uint32_t>(std::popcount(data_.bits[w]));
    return count;
  }
  const std::uint16_t* v = values();
  return count_ - static_cast<std::uint32_t>(std::lower_bound(v, v + count_, low) - v);
}

std::size_t NumberSet::Chunk::bytes_held() const {
  if (is_bitmap()) return kWords * sizeof(std::uint64_t);
  // Inline numbers live in the chunk itself, which the set's own bytes_held() counts through the
  // capacity of the chunk vector.
  return capacity_ == kInline ? 0 : capacity_ * sizeof(std::uint16_t);
}

void NumberSet::Chunk::append_to(std::vector<std::uint32_t>& out) const {
  const std::uint32_t base = std::uint32_t{key_} << 16;
  if (!is_bitmap()) {
    const std::uint16_t* v = values();
    for (std::uint32_t i = 0; i < count_; ++i) out.push_back(base | v[i]);
    return;
  }
  for (std::size_t w = 0; w < kWords; ++w)
    for (std::uint64_t word = data_.bits[w]; word != 0; word &= word - 1)
      out.push_back(base | static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word))));
}

std::vector<NumberSet::Group>::const_iterator NumberSet::group_from(std::uint32_t n) const {
  return std::lower_bound(groups_.begin(), groups_.end(), group_of(n),
                          [](const Group& g, std::uint8_t top) { return g.top < top; });
}

// The pointer refers into a group's vector, so it holds only until the next insert or erase.
const NumberSet::Chunk* NumberSet::find(std::uint32_t n) const {
  const auto g = group_from(n);
  if (g == groups_.end() || g->top != group_of(n)) return nullptr;
  auto it = chunk_at_or_above(g->chunks, key_of(n));
  return it != g->chunks.end() && it->key() == key_of(n) ? &*it : nullptr;
}

bool NumberSet::contains(std::uint32_t n) const {
  const Chunk* chunk = find(n);
  return chunk != nullptr && chunk->contains(low_of(n));
}

bool NumberSet::insert(std::uint32_t n) {
  // Adding the distance to begin() turns the const_iterator into one that can modify the group.
  auto g = groups_.begin() + (group_from(n) - groups_.cbegin());
  if (g == groups_.end() || g->top != group_of(n)) {
    Chunk fresh(key_of(n));
    // Filled before it is placed, so the set never holds an empty chunk. A first number fits
    // inline and needs no allocation.
    fresh.insert(low_of(n));
    Group group{group_of(n), {}};
    group.chunks.push_back(std::move(fresh));
    groups_.insert(g, std::move(group));
    ++size_;
    return true;
  }
  auto& chunks = g->chunks;
  auto it = chunk_at_or_above(chunks, key_of(n));
  if (it != chunks.end() && it->key() == key_of(n)) {
    if (!it->insert(low_of(n))) return false;
  } else {
    Chunk fresh(key_of(n));
    fresh.insert(low_of(n));
    chunks.insert(it, std::move(fresh));
  }
  ++size_;
  return true;
}

bool NumberSet::erase(std::uint32_t n) {
  auto g = groups_.begin() + (group_from(n) - groups_.cbegin());
  if (g == groups_.end() || g->top != group_of(n)) return false;
  auto& chunks = g->chunks;
  auto it = chunk_at_or_above(chunks, key_of(n));
  if (it == chunks.end() || it->key() != key_of(n) || !it->erase(low_of(n))) return false;
  // The chunk goes first, since its leaving may be what empties the group. After the group is
  // erased, `chunks` refers to nothing and must not be used.
  if (it->count() == 0) chunks.erase(it);
  if (chunks.empty()) groups_.erase(g);
  --size_;
  return true;
}

void NumberSet::clear() {
  // Swapping with a temporary gives the memory back; vector's clear() would keep the capacity.
  std::vector<Group>().swap(groups_);
  size_ = 0;
}

// The chunk sharing n's key is searched from n's low half, later ones from 0. That chunk may have
// nothing left, so the walk goes on: with 0x10005 and 0x20003 held, asking from 0x10006 passes
// chunk 1 and returns 0x20003.
std::optional<std::uint32_t> NumberSet::next_from(std::uint32_t n) const {
  for (auto g = group_from(n); g != groups_.end(); ++g) {
    const bool first = g->top == group_of(n);
    for (auto it = first ? chunk_at_or_above(g->chunks, key_of(n)) : g->chunks.begin(); it != g->chunks.end(); ++it) {
      const std::uint32_t from = it->key() == key_of(n) ? low_of(n) : 0;
      if (auto low = it->next_from(from)) return (std::uint32_t{it->key()} << 16) | *low;
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> NumberSet::highest() const {
  if (groups_.empty()) return std::nullopt;
  const Chunk& last = groups_.back().chunks.back();
  return (std::uint32_t{last.key()} << 16) | last.highest();
}

// At most one chunk, the one with n's key, is counted in part; those above it add their stored
// count, so their contents are not read.
std::size_t NumberSet::count_from(std::uint32_t n) const {
  std::size_t count = 0;
  for (auto g = group_from(n); g != groups_.end(); ++g) {
    const bool first = g->top == group_of(n);
    for (auto it = first ? chunk_at_or_above(g->chunks, key_of(n)) : g->chunks.begin(); it != g->chunks.end(); ++it)
      count += it->key() == key_of(n) ? it->count_from(low_of(n)) : it->count();
  }
  return count;
}

std::vector<std::uint32_t> NumberSet::to_vector() const {
  std::vector<std::uint32_t> out;
  // size_ is the exact total, so the appends never reallocate.
  out.reserve(size_);
  for (const Group& g : groups_)
    for (const Chunk& chunk : g.chunks) chunk.append_to(out);
  return out;
}

std::size_t NumberSet::bytes_held() const {
  static_assert(sizeof(Chunk) == 16, "a chunk of a few numbers should cost no more than its header");
  // Capacity rather than size, because spare room in the vectors is memory held too.
  std::size_t bytes = groups_.capacity() * sizeof(Group);
  for (const Group& g : groups_) {
    bytes += g.chunks.capacity() * sizeof(Chunk);
    for (const Chunk& chunk : g.chunks) bytes += chunk.bytes_held();
  }
  return bytes;
}

}  // namespace ondrix::platform
