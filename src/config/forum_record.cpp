/*
 * Moves fields in and out of a record's raw bytes: strings as a length byte plus characters,
 * numbers low byte first whatever the host's own order.
 */
#include "config/forum_record.h"

#include <algorithm>

namespace ondrix::config {

ForumRecord ForumRecord::from_bytes(std::span<const std::uint8_t, kSize> bytes) {
  ForumRecord r;
  std::copy_n(bytes.begin(), kSize, r.bytes_.begin());
  return r;
}

// The length is at most 255, so a read cannot leave the 256-byte field.
std::string ForumRecord::string_at(std::size_t offset) const {
  std::size_t length = bytes_[offset];
  return std::string(reinterpret_cast<const char*>(&bytes_[offset + 1]), length);
}

// Cut at 255, the most the length byte can hold: 300 characters store 255.
void ForumRecord::set_string_at(std::size_t offset, std::string_view s) {
  std::size_t length = std::min<std::size_t>(s.size(), 255);
  bytes_[offset] = static_cast<std::uint8_t>(length);
  std::copy_n(s.begin(), length, bytes_.begin() + static_cast<std::ptrdiff_t>(offset + 1));
}

// Bytes 0x02, 0x01 give 0x0102.
std::uint16_t ForumRecord::u16_at(std::size_t offset) const {
  return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
}

void ForumRecord::set_u16_at(std::size_t offset, std::uint16_t v) {
  bytes_[offset] = static_cast<std::uint8_t>(v & 0xFF);
  bytes_[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace ondrix::config
