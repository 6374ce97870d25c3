#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace ondrix::exchange {

// A Microsoft Binary Format single as the host base stores it: fraction
// bits 7..0, 15..8, sign + bits 22..16, then the exponent byte.
using Mbf = std::array<std::uint8_t, 4>;

// Exact value; an exponent byte of 0 is zero whatever the other bytes hold.
double mbf_to_double(std::span<const std::uint8_t, 4> bytes);

// Fraction bits beyond the 23rd are dropped (truncation, no rounding), so
// 2^24 + 1 gives 2^24. Values too small for the format give zero, values too
// large (and infinities) give the largest MBF of their sign, NaN gives zero.
Mbf double_to_mbf(double value);

Mbf int_to_mbf(std::int32_t value);

// Truncates toward zero; values outside the int32 range saturate, NaN gives 0.
std::int32_t to_whole(double value);

}  // namespace ondrix::exchange
