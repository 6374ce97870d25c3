/*
 * Converts between doubles and four-byte MBF singles: a 23-bit fraction, low byte first, with the
 * sign in the top bit of the third byte and the exponent in the fourth. Values MBF cannot hold are
 * clamped or become zero instead of failing.
 */
#include "hostbase/mbf.h"

#include <cmath>
#include <limits>

namespace ondrix::exchange {

double mbf_to_double(std::span<const std::uint8_t, 4> bytes) {
  const int exponent = bytes[3];
  // A zero exponent byte means zero, whatever the sign and fraction hold.
  if (exponent == 0) return 0.0;
  const std::uint32_t fraction = static_cast<std::uint32_t>(bytes[0]) |
                                 (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                 (static_cast<std::uint32_t>(bytes[2] & 0x7F) << 16);
  // The leading 1 is not stored. Bytes 00 00 40 82 have fraction 2^22, so the mantissa is 1.5 and
  // the value 1.5 * 2^1 = 3.
  const double mantissa = 1.0 + std::ldexp(static_cast<double>(fraction), -23);
  const double value = std::ldexp(mantissa, exponent - 129);
  return (bytes[2] & 0x80) ? -value : value;
}

Mbf double_to_mbf(double value) {
  if (std::isnan(value) || value == 0.0) return Mbf{0, 0, 0, 0};
  const bool negative = std::signbit(value);
  const std::uint8_t sign = negative ? 0x80 : 0x00;
  const double magnitude = std::fabs(value);
  int e = 0;
  const double m = std::isinf(magnitude) ? 1.0 : std::frexp(magnitude, &e);  // m in [0.5, 1)
  // magnitude = (2m) * 2^(e-1); exponent byte = (e - 1) + 129.
  const int exponent = e + 128;
  // Too large a magnitude, infinity included, becomes the largest MBF value with its sign kept;
  // one too small becomes zero below.
  if (std::isinf(magnitude) || exponent > 255) return Mbf{0xFF, 0xFF, static_cast<std::uint8_t>(0x7F | sign), 0xFF};
  if (exponent < 1) return Mbf{0, 0, 0, 0};
  // (2m - 1) * 2^23 is exact in a double; the floor drops the bits beyond 23.
  const auto fraction = static_cast<std::uint32_t>(std::floor(std::ldexp(2.0 * m - 1.0, 23)));
  return Mbf{static_cast<std::uint8_t>(fraction & 0xFF), static_cast<std::uint8_t>((fraction >> 8) & 0xFF),
             static_cast<std::uint8_t>(((fraction >> 16) & 0x7F) | sign), static_cast<std::uint8_t>(exponent)};
}

Mbf int_to_mbf(std::int32_t value) { return double_to_mbf(static_cast<double>(value)); }

// Drops the fraction toward zero, so -2.7 gives -2. Limits are tested before the cast, which is
// undefined for values outside the int32 range.
std::int32_t to_whole(double value) {
  if (std::isnan(value)) return 0;
  const double t = std::trunc(value);
  if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(t);
}

}  // namespace ondrix::exchange
