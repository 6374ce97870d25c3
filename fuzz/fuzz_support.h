#pragma once
// Shared pieces of the fuzz harnesses: the input splitter, scratch
// directories and the invariant check.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::fuzz {

using Bytes = std::vector<std::uint8_t>;

// A broken invariant is a crash the fuzzer keeps: say which, then trap.
[[noreturn]] inline void broken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "invariant broken at %s:%d: %s\n", file, line, what);
  std::fflush(stderr);
  __builtin_trap();
}
#define FUZZ_CHECK(cond)                                              \
  do {                                                                \
    if (!(cond)) ::ondrix::fuzz::broken(#cond, __FILE__, __LINE__);   \
  } while (0)

// Inputs that hold several files are cut at this separator.
inline constexpr std::string_view kSeparator = "%%%%";

// Cuts `data` at the first `max_parts - 1` separators (0: at every one); the
// last part keeps whatever follows, separators included.
std::vector<std::span<const std::uint8_t>> split_input(std::span<const std::uint8_t> data,
                                                      std::size_t max_parts = 0);

// Joins parts with the separator (for the seed generator).
Bytes join_parts(const std::vector<Bytes>& parts);

// Reads bytes from the front of a span; past the end it yields zeros.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}
  std::uint8_t byte() { return pos_ < data_.size() ? data_[pos_++] : 0; }
  std::uint16_t u16() {
    const std::uint8_t lo = byte();
    return static_cast<std::uint16_t>(lo | (byte() << 8));
  }
  // Up to `n` bytes (fewer at the end).
  std::span<const std::uint8_t> take(std::size_t n) {
    const std::size_t k = std::min(n, data_.size() - pos_);
    auto out = data_.subspan(pos_, k);
    pos_ += k;
    return out;
  }
  std::span<const std::uint8_t> rest() { return take(data_.size() - pos_); }
  bool empty() const { return pos_ >= data_.size(); }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// A directory of its own under $TMPDIR for the life of the process; clear()
// empties it between inputs.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }
  void clear() const;
  void mkdir(const std::string& relative) const;

 private:
  std::string path_;
};

void write_file(const std::string& path, std::span<const std::uint8_t> bytes);
// The whole file; `exists` tells whether it was there at all.
Bytes read_file(const std::string& path, bool* exists = nullptr);
// Names of the entries of a directory, sorted.
std::vector<std::string> list_dir(const std::string& path);

}  // namespace ondrix::fuzz
