#include "hostbase/host_format.h"

#include <algorithm>

namespace ondrix::exchange {

BaseHeader BaseHeader::from_bytes(std::span<const std::uint8_t> bytes) {
  BaseHeader h;
  std::copy_n(bytes.begin(), std::min(bytes.size(), kSize), h.bytes_.begin());
  return h;
}

double BaseHeader::number(std::size_t at) const {
  return mbf_to_double(std::span<const std::uint8_t, 4>(bytes_.data() + at, 4));
}

void BaseHeader::set_number(std::size_t at, double v) {
  const Mbf m = double_to_mbf(v);
  std::copy(m.begin(), m.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
}

void BaseHeader::blank_text() {
  std::fill_n(bytes_.begin() + kText, kTextWidth, std::uint8_t{' '});
}

HostHeader HostHeader::from_bytes(std::span<const std::uint8_t, kSize> bytes) {
  HostHeader h;
  std::copy_n(bytes.begin(), kSize, h.bytes_.begin());
  return h;
}

double HostHeader::number() const {
  return mbf_to_double(std::span<const std::uint8_t, 4>(bytes_.data() + kNumber, 4));
}

void HostHeader::set_number(double v) {
  const Mbf m = double_to_mbf(v);
  std::copy(m.begin(), m.end(), bytes_.begin() + kNumber);
}

Mbf index_value(std::uint64_t header_offset) {
  return double_to_mbf(static_cast<double>(header_offset / kHostBlockSize + 1));
}

}  // namespace ondrix::exchange
