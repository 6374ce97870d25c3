#pragma once
// A fixed-size record (a header, a forum record) out of a test's buffer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace ondrix::testing {

// The `N` bytes from `at`: a buffer too short for them throws, so the test
// fails instead of reading past its end.
template <std::size_t N>
std::span<const std::uint8_t, N> fixed_bytes(std::span<const std::uint8_t> bytes, std::size_t at = 0) {
  if (at > bytes.size() || bytes.size() - at < N)
    throw std::out_of_range("a buffer of " + std::to_string(bytes.size()) + " bytes has no " + std::to_string(N) +
                            " bytes at " + std::to_string(at));
  return bytes.subspan(at).template first<N>();
}

// T::from_bytes of the T::kSize bytes from `at`.
template <class T>
T from_bytes(std::span<const std::uint8_t> bytes, std::size_t at = 0) {
  return T::from_bytes(fixed_bytes<T::kSize>(bytes, at));
}

}  // namespace ondrix::testing
