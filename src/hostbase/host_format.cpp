/*
 * Reads and writes the numbers and text of block 0 and of message headers in place in their raw
 * bytes, so what lies outside a set field stays as it was read. The other functions judge those
 * numbers: how many index records block 0 counts, whether records behind them are cut, and whether
 * an index record really leads to a given message. No file is touched here; indexed_end() reaches
 * headers through the caller's read_header.
 */
#include "hostbase/host_format.h"

#include <algorithm>
#include <cmath>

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

// Integer division drops an offset's place within its block, and block 0 has number 1: a header at
// 384 gives 384 / 128 + 1 = 4.
Mbf index_value(std::uint64_t header_offset) {
  return double_to_mbf(static_cast<double>(header_offset / kHostBlockSize + 1));
}

namespace {
bool whole_number(double v) { return v == std::trunc(v); }
}  // namespace

bool counts_nothing(const BaseHeader& base) { return base.low() < 0.9 && base.high() == 0 && base.count() == 0; }

std::uint64_t counted_records(const BaseHeader& base) {
  const double high = base.high(), low = base.low();
  // The bounds come before the casts: high 12 and low 3 give 10 records, while high 0 with low 1
  // is no range and gives 0. count() is not consulted.
  if (low < 0.9 || high < low || high > static_cast<double>(kLargestBlockNumber) || !whole_number(high) ||
      !whole_number(low))
    return 0;
  return static_cast<std::uint64_t>(high - low) + 1;
}

bool cuts_records_behind(const BaseHeader& base, bool tail_cut) {
  // Records behind the last counted number lead nowhere the board knows of
  // (a killed run's, or junk) and would stand between the count and the
  // records a run appends. Without a torn tail only numbers that make sense
  // are gone by: an empty base counts none, an odd block 0 leaves the index
  // as it is.
  return tail_cut || counted_records(base) > 0 || counts_nothing(base);
}

std::optional<std::uint64_t> indexed_end(std::span<const std::uint8_t> record, double number, std::uint64_t size,
                                         const HeaderAt& read_header) {
  if (record.size() != 4) return std::nullopt;
  const double block_number = mbf_to_double(record.first<4>());
  // Number 1 is block 0 itself, so a message header starts at 2 or later. Checking the range first
  // also keeps the cast below defined for negative numbers.
  if (block_number < 2 || !whole_number(block_number) || block_number > static_cast<double>(kLargestBlockNumber))
    return std::nullopt;
  const auto at = (static_cast<std::uint64_t>(block_number) - 1) * kHostBlockSize;
  if (at + kHostBlockSize > size) return std::nullopt;
  const std::optional<HostHeader> header = read_header(at);
  // A record may point at a whole block that holds another message, or text; only the number
  // expected there is accepted.
  if (!header || header->number() != number) return std::nullopt;
  // Block number 2 gives offset 128, and a block count of 2 ends the message at 384. In a file of
  // 300 bytes its text is torn, so there is no end to return.
  const std::uint64_t end = at + message_blocks(header->block_count()) * kHostBlockSize;
  if (end > size) return std::nullopt;
  return end;
}

std::string index_rebuilt_text(const std::string& index_path, std::uint64_t had, std::uint64_t records,
                               std::uint64_t rebuilt) {
  return "the index " + index_path + " held " + std::to_string(had) + " of " + std::to_string(records) +
         " records; " + std::to_string(rebuilt) + " rebuilt from the message headers";
}

}  // namespace ondrix::exchange
