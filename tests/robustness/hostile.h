#pragma once
// Seeded hostile bytes and the tree snapshots the robustness tests compare.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace ondrix::robustness {

using Bytes = std::vector<std::uint8_t>;

// splitmix64: the same stream on every platform and standard library, so a
// failing seed can be run again anywhere.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n-1 (n > 0).
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  std::size_t size(std::size_t lo, std::size_t hi) { return lo + static_cast<std::size_t>(below(hi - lo + 1)); }
  bool percent(unsigned p) { return below(100) < p; }
  std::uint8_t byte() { return static_cast<std::uint8_t>(next()); }
  Bytes bytes(std::size_t n) {
    Bytes out(n);
    for (auto& b : out) b = byte();
    return out;
  }
  template <typename T>
  const T& pick(const std::vector<T>& from) { return from[below(from.size())]; }

 private:
  std::uint64_t state_;
};

// Every regular file under `root`, by path relative to it, with its bytes;
// directories are listed with a trailing slash and no bytes.
inline std::map<std::string, Bytes> snapshot(const std::string& root) {
  std::map<std::string, Bytes> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string rel = std::filesystem::relative(e.path(), root).string();
    if (e.is_directory())
      out[rel + "/"] = {};
    else
      out[rel] = testing::read_bytes(e.path().string());
  }
  return out;
}

}  // namespace ondrix::robustness
