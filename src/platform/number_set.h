#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ondrix::platform {

// A set of 32-bit numbers kept small for the way numbered files come: in
// dense runs, listed in no particular order. Numbers are split by their upper
// 16 bits into chunks of 65,536. A chunk holds its lower halves as a sorted
// array (2 bytes each, the first four inside the chunk itself) until it has
// 4,096 of them, then as a bitmap of 8 KB. A dense run thus costs about a
// bit a number, scattered numbers about 2 to 6 bytes, and no insert shifts
// more than one chunk's array or 255 chunks.
class NumberSet {
 public:
  bool insert(std::uint32_t n);  // false when it was there
  bool erase(std::uint32_t n);   // false when it was not
  bool contains(std::uint32_t n) const;
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();

  // The lowest number at or above `n`.
  std::optional<std::uint32_t> next_from(std::uint32_t n) const;
  std::optional<std::uint32_t> highest() const;
  // How many there are at or above `n`.
  std::size_t count_from(std::uint32_t n) const;
  std::vector<std::uint32_t> to_vector() const;  // ascending

  // Heap bytes held beside the object itself: what the layout is for.
  std::size_t bytes_held() const;

 private:
  class Chunk {
   public:
    explicit Chunk(std::uint16_t key) : key_(key) {}
    ~Chunk() { release(); }
    Chunk(Chunk&& other) noexcept;
    Chunk& operator=(Chunk&& other) noexcept;
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;

    std::uint16_t key() const { return key_; }
    std::uint32_t count() const { return count_; }
    bool contains(std::uint16_t low) const;
    bool insert(std::uint16_t low);  // throws std::bad_alloc, the chunk unchanged
    bool erase(std::uint16_t low);
    // The lowest at or above `low` (up to 65,536, which finds none).
    std::optional<std::uint16_t> next_from(std::uint32_t low) const;
    std::uint16_t highest() const;  // of a chunk that is not empty
    std::uint32_t count_from(std::uint16_t low) const;
    std::size_t bytes_held() const;
    void append_to(std::vector<std::uint32_t>& out) const;

   private:
    static constexpr std::uint16_t kInline = 4;       // capacity_ of the array inside
    static constexpr std::uint16_t kBitmap = 0xFFFF;  // capacity_ of a bitmap
    static constexpr std::uint32_t kArrayMost = 4096;  // 8 KB, as much as the bitmap
    static constexpr std::size_t kWords = 65536 / 64;

    bool is_bitmap() const { return capacity_ == kBitmap; }
    const std::uint16_t* values() const { return capacity_ == kInline ? data_.small : data_.array; }
    std::uint16_t* values() { return capacity_ == kInline ? data_.small : data_.array; }
    void to_bitmap();
    void release();

    std::uint16_t key_;                  // the upper 16 bits
    std::uint16_t capacity_ = kInline;   // room of the sorted array, or kBitmap
    std::uint32_t count_ = 0;
    union {
      std::uint16_t small[kInline];
      std::uint16_t* array;
      std::uint64_t* bits;
    } data_{};
  };

  // The chunks of one value of the top 8 bits, sorted by key, none empty.
  struct Group {
    std::uint8_t top;
    std::vector<Chunk> chunks;
  };
  // Sorted by top and none empty: a set of a few numbers holds one group,
  // not room for all 256.
  std::vector<Group> groups_;
  std::size_t size_ = 0;

  const Chunk* find(std::uint32_t n) const;
  // The first group whose top is at or above that of `n`.
  std::vector<Group>::const_iterator group_from(std::uint32_t n) const;
};

}  // namespace ondrix::platform
