// MBF singles straight from a damaged base: every exponent byte, any
// fraction, both signs; and doubles no base should ever hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "hostbase/mbf.h"
#include "robustness/hostile.h"

namespace ondrix::robustness {
namespace {

using exchange::double_to_mbf;
using exchange::Mbf;
using exchange::mbf_to_double;
using exchange::to_whole;

std::int32_t saturated(double v) {
  const double t = std::trunc(v);
  if (t >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (t <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(t);
}

TEST(HostileMbf, EveryExponentByteReadsFiniteAndWritesBackUnchanged) {
  Rng rng(0x3BF00000u);
  for (int e = 0; e <= 255; ++e) {
    for (int k = 0; k < 66; ++k) {
      // The first two rounds pin the ends of the 23-bit fraction, all zeros and all ones; the
      // other 64 draw it at random.
      const std::uint32_t fraction = k == 0 ? 0 : k == 1 ? 0x7FFFFF : static_cast<std::uint32_t>(rng.below(1u << 23));
      for (std::uint8_t sign : {std::uint8_t{0x00}, std::uint8_t{0x80}}) {
        // The fraction lies low byte first, and the sign takes the top bit of the third byte,
        // where the mantissa's leading 1 is implied. So 00 00 40 82 is 1.5 * 2^(130-129) = 3.
        const Mbf bytes{static_cast<std::uint8_t>(fraction), static_cast<std::uint8_t>(fraction >> 8),
                        static_cast<std::uint8_t>(((fraction >> 16) & 0x7F) | sign), static_cast<std::uint8_t>(e)};
        SCOPED_TRACE("exponent " + std::to_string(e) + " fraction " + std::to_string(fraction) +
                     " sign " + std::to_string(sign));
        const double v = mbf_to_double(bytes);
        ASSERT_TRUE(std::isfinite(v));
        // Exponent 0 means zero whatever the fraction and sign hold, so writing it back gives four
        // zero bytes, not the bytes read.
        if (e == 0) {
          EXPECT_EQ(v, 0.0);
          EXPECT_EQ(double_to_mbf(v), (Mbf{0, 0, 0, 0}));
        } else {
          EXPECT_EQ(std::signbit(v), sign != 0);
          // An exponent byte e spans one power of two: 129 covers 1 up to but not including 2.
          EXPECT_GE(std::fabs(v), std::ldexp(1.0, e - 129));
          EXPECT_LT(std::fabs(v), std::ldexp(1.0, e - 128));
          EXPECT_EQ(double_to_mbf(v), bytes);
        }
        EXPECT_EQ(to_whole(v), saturated(v));
      }
    }
  }
}

TEST(HostileMbf, DoublesOutsideTheFormatSaturateTruncateOrVanish) {
  const double inf = std::numeric_limits<double>::infinity();
  const Mbf largest{0xFF, 0xFF, 0x7F, 0xFF}, most_negative{0xFF, 0xFF, 0xFF, 0xFF}, zero{0, 0, 0, 0};
  struct Case {
    double value;
    Mbf expected;
  };
  // 2^127 is the first power of two too large for exponent 0xFF, and 2^-128 is the smallest value,
  // at exponent 1. 16777217 is 2^24 + 1 and needs 25 bits; dropping the last leaves 2^24, exponent
  // 0x99.
  const Case cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), zero},
      {-std::numeric_limits<double>::quiet_NaN(), zero},
      {inf, largest},
      {-inf, most_negative},
      {std::numeric_limits<double>::max(), largest},
      {-std::numeric_limits<double>::max(), most_negative},
      {std::ldexp(1.0, 127), largest},
      {std::ldexp(2.0 - std::ldexp(1.0, -23), 126), largest},
      {std::ldexp(1.0, -128), Mbf{0, 0, 0, 1}},
      {std::ldexp(1.0, -129), zero},
      {std::numeric_limits<double>::denorm_min(), zero},
      {-0.0, zero},
      {16777217.0, Mbf{0, 0, 0, 0x99}},
      {-16777217.0, Mbf{0, 0, 0x80, 0x99}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(double_to_mbf(c.value), c.expected);
  }

  // Anything in range comes back truncated toward zero, less than one unit of the 24th bit off.
  Rng rng(0x3BF00001u);
  for (int i = 0; i < 20000; ++i) {
    // The mantissa runs from 0.5 to 1.5 and the power from -126 to 123, which keeps x clear of
    // both saturation and zero.
    const double x = std::ldexp(static_cast<double>(rng.next() >> 11) / 9007199254740992.0 + 0.5,
                                static_cast<int>(rng.below(250)) - 126) * (rng.percent(50) ? -1 : 1);
    const double back = mbf_to_double(double_to_mbf(x));
    ASSERT_LE(std::fabs(back), std::fabs(x)) << x;
    ASSERT_EQ(std::signbit(back), std::signbit(x)) << x;
    ASSERT_LT(std::fabs(x) - std::fabs(back), std::fabs(x) * std::ldexp(1.0, -23)) << x;
  }
}

TEST(HostileMbf, WholeNumbersOfAnySizeSaturate) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::int32_t max = std::numeric_limits<std::int32_t>::max(), min = std::numeric_limits<std::int32_t>::min();
  // NaN has to be listed here with its result, as saturated cannot take it. 2147483646.5 tells
  // truncation from rounding.
  const std::pair<double, std::int32_t> cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), 0}, {inf, max}, {-inf, min}, {1e300, max}, {-1e300, min},
      {2147483647.9, max}, {2147483648.0, max}, {-2147483648.9, min}, {-2147483649.0, min},
      {-0.5, 0}, {2147483646.5, 2147483646},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(to_whole(value), expected);
  }
  // Beyond 2^24 an integer may lose low bits: 2147483647 can come back as 2147483520 at most.
  // Hence the result is compared with saturated(back), not with v.
  for (std::int32_t v : {min, min + 1, -16777217, 16777217, max - 1, max}) {
    const double back = mbf_to_double(exchange::int_to_mbf(v));
    EXPECT_LE(std::fabs(back), std::fabs(static_cast<double>(v))) << v;
    EXPECT_EQ(to_whole(back), saturated(back)) << v;
  }
}

}  // namespace
}  // namespace ondrix::robustness
