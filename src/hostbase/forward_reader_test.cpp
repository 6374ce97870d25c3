#include "hostbase/forward_reader.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <utility>

namespace ondrix::exchange {
namespace {

// A file of `size` bytes, byte i holding i % 251, that counts its reads
// and the bytes they gave.
struct CountedFile {
  std::size_t size;
  int reads = 0;
  std::size_t bytes = 0;
  ForwardReader::Read reader() {
    return [this](std::uint64_t offset, std::span<std::uint8_t> out) {
      ++reads;
      std::size_t n = 0;
      for (; n < out.size() && offset + n < size; ++n) out[n] = static_cast<std::uint8_t>((offset + n) % 251);
      bytes += n;
      return n;
    };
  }
};

std::vector<std::uint8_t> expected(std::uint64_t offset, std::size_t size, std::size_t file_size) {
  std::vector<std::uint8_t> out;
  for (std::uint64_t i = offset; i < offset + size && i < file_size; ++i) out.push_back(static_cast<std::uint8_t>(i % 251));
  return out;
}

// Headers of 128 bytes, each followed by a text of 0 to 3 blocks, asked for
// as a scan does: every text, or only the headers, jumping over the texts.
// Requests that straddle a window cost no byte read twice.
TEST(ForwardReader, AScanFromFrontToBackReadsEachByteOnceInFewReads) {
  for (const bool texts : {true, false}) {
    SCOPED_TRACE(texts ? "headers and texts" : "headers only");
    CountedFile file{10000};
    ForwardReader reader(file.reader(), 1024);
    std::uint64_t pos = 0;
    int asked = 0;
    for (std::size_t k = 0; pos < file.size; ++k) {
      const std::size_t text = 128 * (k % 4);
      for (const auto& [at, size] : {std::pair{pos, std::size_t{128}}, std::pair{pos + 128, text}}) {
        if (size == 0 || (!texts && at != pos)) continue;
        const auto got = reader.at(at, size);
        ASSERT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), expected(at, size, file.size)) << at;
        ++asked;
      }
      pos += 128 + text;
    }
    EXPECT_GT(asked, 30);
    EXPECT_LE(file.reads, 11);  // about one per window
    if (texts) EXPECT_EQ(file.bytes, file.size);
    else EXPECT_LE(file.bytes, file.size);
  }
}

TEST(ForwardReader, LargerThanTheWindowShortAtTheEndAndBackwards) {
  CountedFile file{5000};
  ForwardReader reader(file.reader(), 256);
  const struct {
    std::uint64_t offset;
    std::size_t size;
  } asks[] = {
      {0, 100},     {100, 156},  // the rest of the first window
      {256, 2000},               // more than a window
      {2200, 100},               // inside that larger read
      {4900, 300},               // past the end: only what the file holds
      {4950, 10},                // then again inside what was read at the end
      {5000, 10},                // at the end: nothing
      {10, 20},                  // backwards: read again
  };
  for (const auto& a : asks) {
    const auto got = reader.at(a.offset, a.size);
    EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), expected(a.offset, a.size, file.size))
        << a.offset << "+" << a.size;
  }
}

TEST(ForwardReader, AFailedReadLeavesNothingStale) {
  bool fail = false;
  ForwardReader reader(
      [&](std::uint64_t offset, std::span<std::uint8_t> out) -> std::size_t {
        if (fail) {
          std::fill(out.begin(), out.end(), std::uint8_t{0xEE});  // half done, then the failure
          throw std::runtime_error("read failed");
        }
        std::fill(out.begin(), out.end(), static_cast<std::uint8_t>(offset));
        return out.size();
      },
      64);
  EXPECT_EQ(reader.at(0, 8)[0], 0);
  fail = true;
  EXPECT_THROW(reader.at(64, 8), std::runtime_error);
  // The window the failure overwrote is not served again.
  EXPECT_THROW(reader.at(8, 8), std::runtime_error);
  fail = false;
  EXPECT_EQ(reader.at(8, 8)[0], 8);
}

}  // namespace
}  // namespace ondrix::exchange
