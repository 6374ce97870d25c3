#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace ondrix::platform {

// FNV-1a, 64 bits: the hash that message identities and history file names
// are stored under, so it must never change.
struct Fnv {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void add(std::uint8_t b) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  void add(std::string_view s) {
    for (char c : s) add(static_cast<std::uint8_t>(c));
  }
  void add(std::span<const std::uint8_t> s) {
    for (std::uint8_t c : s) add(c);
  }
};

}  // namespace ondrix::platform
