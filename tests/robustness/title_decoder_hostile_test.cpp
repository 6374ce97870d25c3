// The screen image decoder fed random code streams and start cells: it must
// never write outside the 4000-byte page, and inside it must draw exactly
// what an unbounded screen would show there.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/title_decoder.h"
#include "robustness/hostile.h"

namespace ondrix::robustness {
namespace {

constexpr std::size_t kPage = screen::kScreenBytes;
constexpr std::size_t kGuard = 512;
constexpr std::uint8_t kGuardByte = 0xA5;

// The codes drawn on a screen with no last row; what falls past the page is
// simply not on it.
Bytes unbounded(std::span<const std::uint8_t> coded, const Bytes& page, std::size_t first) {
  std::vector<std::uint8_t> canvas(page.begin(), page.end());
  std::size_t pos = first - first % 2, line = pos;
  std::uint8_t attr = 0;
  auto cell = [&](std::uint8_t ch) {
    if (pos + 1 >= canvas.size()) canvas.resize(pos + 2);
    canvas[pos] = ch;
    canvas[pos + 1] = attr;
    pos += 2;
  };
  for (std::size_t i = 0; i < coded.size(); ++i) {
    const std::uint8_t c = coded[i];
    if (c <= 15) attr = static_cast<std::uint8_t>((attr & 0x70) | c);
    else if (c <= 23) attr = static_cast<std::uint8_t>((attr & 0x8F) | ((c - 16) << 4));
    else if (c == 24) pos = line = line + 160;
    else if (c == 25 && i + 1 < coded.size()) for (int n = coded[++i]; n >= 0; --n) cell(' ');
    else if (c == 26 && i + 2 < coded.size()) { const int n = coded[i + 1]; const std::uint8_t ch = coded[i + 2]; i += 2; for (int k = n; k >= 0; --k) cell(ch); }
    else if (c == 25 || c == 26) break;
    else if (c == 27) attr ^= 0x80;
    else cell(c);
  }
  canvas.resize(kPage);
  return canvas;
}

Bytes hostile_codes(Rng& rng) {
  Bytes out(rng.size(0, 3000));
  for (auto& b : out) {
    switch (rng.below(5)) {
      case 0: b = static_cast<std::uint8_t>(24 + rng.below(4)); break;  // next line, runs, blink
      case 1: b = static_cast<std::uint8_t>(rng.below(24)); break;     // colours
      default: b = rng.byte();
    }
  }
  return out;
}

// Random codes stay inside the page and draw what an endless screen would.
TEST(HostileTitleDecoder, RandomCodesDrawAsAnEndlessScreen) {
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Rng rng(0x717E0000u + static_cast<unsigned>(round));
    const Bytes coded = hostile_codes(rng);
    const std::size_t first = rng.percent(80) ? 2 * rng.size(0, 1999) : rng.size(0, 4200);

    Bytes memory(kGuard + kPage + kGuard, kGuardByte);
    for (std::size_t i = kGuard; i < kGuard + kPage; ++i) memory[i] = rng.byte();
    const Bytes page_before(memory.begin() + kGuard, memory.begin() + kGuard + kPage);
    const app::DecodeResult r =
        app::decode_screen_image(coded, std::span<std::uint8_t, kPage>(memory.data() + kGuard, kPage), first);

    EXPECT_EQ(r.consumed, coded.size());
    EXPECT_TRUE(std::all_of(memory.begin(), memory.begin() + kGuard, [](std::uint8_t b) { return b == kGuardByte; }));
    EXPECT_TRUE(std::all_of(memory.end() - kGuard, memory.end(), [](std::uint8_t b) { return b == kGuardByte; }));
    const Bytes page(memory.begin() + kGuard, memory.begin() + kGuard + kPage);
    EXPECT_TRUE(page == unbounded(coded, page_before, first)) << "cells differ inside the page";
  }
}

}  // namespace
}  // namespace ondrix::robustness
