/*
 * Loads and replaces whole small files as strings by passing the path and bytes to the platform
 * layer; the two replacing functions differ only in the last flag, which decides whether the write
 * waits for the disk.
 */
#include "runstate/state_file.h"

#include <span>

#include "platform/atomic_file.h"
#include "platform/file.h"

namespace ondrix::exchange {
namespace {

// The span borrows the string's buffer, so it must not outlive `content`.
std::span<const std::uint8_t> bytes_of(const std::string& content) {
  return std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
}

}  // namespace

std::optional<std::string> read_state_file(const std::string& path, std::uint64_t largest) {
  const auto bytes = platform::read_own_file_if_present(path, largest, "a state file");
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

void replace_state_file(const std::string& path, const std::string& content) {
  platform::replace_own_file(path, bytes_of(content), true);
}

void replace_state_file_unflushed(const std::string& path, const std::string& content) {
  platform::replace_own_file(path, bytes_of(content), false);
}

}  // namespace ondrix::exchange
