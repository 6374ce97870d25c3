// The title-image decoder on any bytes, from any starting offset.
//
// Input: the starting offset (two bytes, least significant first), then the
// coded image.
#include <algorithm>
#include <array>
#include <cstdint>

#include "app/title_decoder.h"
#include "fuzz_support.h"
#include "screen/cell_buffer.h"

namespace {

using namespace ondrix;
constexpr std::size_t kGuard = 64;
constexpr std::size_t kPage = screen::kScreenBytes;

struct Decoded {
  std::array<std::uint8_t, kGuard + kPage + kGuard> memory;
  app::DecodeResult result;
};

Decoded decode(std::span<const std::uint8_t> coded, std::size_t first, std::uint8_t fill) {
  Decoded d;
  d.memory.fill(fill);
  d.result = app::decode_screen_image(coded, std::span<std::uint8_t, kPage>(d.memory.data() + kGuard, kPage), first);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t first = data[0] | (std::size_t{data[1]} << 8);
  const std::span<const std::uint8_t> coded(data + 2, size - 2);
  // Decoded onto two different backgrounds: a byte that differs was written.
  const Decoded a = decode(coded, first, 0x00);
  const Decoded b = decode(coded, first, 0xFF);
  for (const Decoded* d : {&a, &b}) {
    FUZZ_CHECK(d->result.consumed == coded.size());
    const std::uint8_t fill = d == &a ? 0x00 : 0xFF;
    for (std::size_t i = 0; i < kGuard; ++i) {
      FUZZ_CHECK(d->memory[i] == fill);
      FUZZ_CHECK(d->memory[kGuard + kPage + i] == fill);
    }
  }
  FUZZ_CHECK(a.result.clipped == b.result.clipped && a.result.truncated == b.result.truncated);
  // Truncated means the last code was a run that lacked its bytes.
  const std::size_t n = coded.size();
  if (a.result.truncated)
    FUZZ_CHECK((n >= 1 && (coded[n - 1] == 25 || coded[n - 1] == 26)) || (n >= 2 && coded[n - 2] == 26));
  // A written byte holds the same value over both backgrounds, an untouched
  // one shows the background: cells are written whole, none before the
  // starting offset.
  const std::size_t start = std::min(first - first % 2, kPage);
  for (std::size_t cell = 0; cell < kPage; cell += 2) {
    const bool ch = a.memory[kGuard + cell] == b.memory[kGuard + cell];
    const bool attr = a.memory[kGuard + cell + 1] == b.memory[kGuard + cell + 1];
    FUZZ_CHECK(ch == attr);
    if (ch) FUZZ_CHECK(cell >= start);
  }
  return 0;
}
