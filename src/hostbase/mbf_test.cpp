/*
 * Pins the byte layout and the limits of the conversions between MBF bytes, doubles and int32
 * values. The table of known values is checked in both directions, so an error shared by encoder
 * and decoder still shows; the other tests cover zero, dropped bits, saturation and NaN.
 */
#include "hostbase/mbf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ondrix::exchange {
namespace {

struct MbfCase {
  Mbf bytes;
  double value;
};

TEST(Mbf, KnownValuesBothWays) {
  // A value is (1 + fraction / 2^23) * 2^(exponent byte - 129). For 100, 0x87 is 135 and gives 2^6
  // = 64, and 0x48 in the third byte gives 72/128, so 64 * 1.5625 = 100.
  const MbfCase cases[] = {
      {{0x00, 0x00, 0x00, 0x81}, 1.0},
      {{0x00, 0x00, 0x00, 0x82}, 2.0},
      {{0x00, 0x00, 0x48, 0x87}, 100.0},
      {{0x00, 0x00, 0x00, 0x98}, 8388608.0},
      {{0xFF, 0xFF, 0x7F, 0x98}, 16777215.0},
      {{0x00, 0x00, 0x00, 0x99}, 16777216.0},
      {{0x00, 0x00, 0x80, 0x81}, -1.0},
      {{0x00, 0x00, 0x40, 0x81}, 1.5},
      {{0x00, 0x00, 0x00, 0x80}, 0.5},
      {{0x00, 0x00, 0x00, 0x00}, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mbf_to_double(c.bytes), c.value) << c.value;
    EXPECT_EQ(double_to_mbf(c.value), c.bytes) << c.value;
  }
}

TEST(Mbf, ExponentZeroIsZeroWhateverElse) {
  // Tested by decoding only, since many byte patterns mean zero and encoding could not give them
  // back.
  for (const Mbf m : {Mbf{0xFF, 0xFF, 0xFF, 0x00}, Mbf{0x12, 0x34, 0x80, 0x00}, Mbf{0, 0, 0x80, 0}})
    EXPECT_EQ(mbf_to_double(m), 0.0);
}

TEST(Mbf, DropsBitsBeyondTheFractionWithoutRounding) {
  EXPECT_EQ(double_to_mbf(16777217.0), (Mbf{0x00, 0x00, 0x00, 0x99}));
  EXPECT_EQ(int_to_mbf(16777219), (Mbf{0x01, 0x00, 0x00, 0x99}));  // 2^24 + 2, not + 4
  EXPECT_EQ(mbf_to_double(double_to_mbf(1.0 + std::ldexp(1.0, -24))), 1.0);
  // Dropping works on the magnitude, so a negative value moves toward zero to -1, not down to the
  // next value.
  EXPECT_EQ(mbf_to_double(double_to_mbf(-(1.0 + std::ldexp(0.99, -23)))), -1.0);
}

TEST(Mbf, WholeNumbersUpTo2To24RoundTrip) {
  for (std::int32_t v = 0; v <= (1 << 24); v += 997) {
    ASSERT_EQ(mbf_to_double(int_to_mbf(v)), v);
    ASSERT_EQ(mbf_to_double(int_to_mbf(-v)), -v);
  }
  // 997 does not divide 2^24: the loop ends at 16776519, so the upper bound needs a check of its
  // own.
  EXPECT_EQ(mbf_to_double(int_to_mbf(1 << 24)), 16777216.0);
}

TEST(Mbf, OutOfRangeValuesSaturateOrVanish) {
  EXPECT_EQ(double_to_mbf(1e300), (Mbf{0xFF, 0xFF, 0x7F, 0xFF}));
  EXPECT_EQ(double_to_mbf(-std::numeric_limits<double>::infinity()), (Mbf{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(double_to_mbf(std::numeric_limits<double>::quiet_NaN()), (Mbf{0, 0, 0, 0}));
  EXPECT_EQ(double_to_mbf(1e-300), (Mbf{0, 0, 0, 0}));
  // The smallest and largest exponents the format holds.
  EXPECT_EQ(double_to_mbf(std::ldexp(1.0, -128)), (Mbf{0, 0, 0, 0x01}));
  EXPECT_EQ(double_to_mbf(std::ldexp(1.0, 126)), (Mbf{0, 0, 0, 0xFF}));
}

TEST(Mbf, ToWholeTruncatesAndSaturates) {
  const struct {
    double in;
    std::int32_t out;
  } cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {0.99, 0},
      {2147483647.0, 2147483647},
      {1e20, std::numeric_limits<std::int32_t>::max()},
      {-1e20, std::numeric_limits<std::int32_t>::min()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int32_t>::max()},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(to_whole(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace ondrix::exchange
