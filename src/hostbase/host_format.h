#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "hostbase/mbf.h"

namespace ondrix::exchange {

inline constexpr std::size_t kHostBlockSize = 128;

// Block 0 of a host message file. Only the three numbers and the six-byte
// text are ours; every other byte is the board's and goes back as read.
class BaseHeader {
 public:
  static constexpr std::size_t kSize = kHostBlockSize;
  static constexpr std::size_t kHigh = 0, kLow = 4, kCount = 8, kText = 16, kTextWidth = 6;

  BaseHeader() { bytes_.fill(0); }
  // Takes up to kSize bytes; missing bytes read as zero (a short file).
  static BaseHeader from_bytes(std::span<const std::uint8_t> bytes);

  std::span<const std::uint8_t, kSize> bytes() const { return bytes_; }
  std::span<std::uint8_t, kSize> bytes() { return bytes_; }

  double high() const { return number(kHigh); }
  double low() const { return number(kLow); }
  double count() const { return number(kCount); }
  void set_high(double v) { set_number(kHigh, v); }
  void set_low(double v) { set_number(kLow, v); }
  void set_count(double v) { set_number(kCount, v); }
  // Six spaces at 16..21, as the import leaves them.
  void blank_text();

  bool operator==(const BaseHeader&) const = default;

 private:
  double number(std::size_t at) const;
  void set_number(std::size_t at, double v);
  std::array<std::uint8_t, kSize> bytes_;
};

// One 128-byte message header block of the host message file.
class HostHeader {
 public:
  static constexpr std::size_t kSize = kHostBlockSize;
  static constexpr std::size_t kFirstByte = 0, kNumber = 1, kBlockCount = 9, kDate = 10, kDateWidth = 8,
                               kTime = 18, kTimeWidth = 5, kTo = 23, kFrom = 58, kSubject = 83,
                               kNameWidth = 25, kFlagByte = 120, kExportFlag = 121;
  // The board's own fields, as a new message gets them: two numbers and two
  // runs of bytes left zero, one byte and one text run set to spaces.
  static constexpr std::size_t kBoardNumber = 5, kSecondBoardNumber = 48, kBoardZeros = 52,
                               kBoardZerosWidth = 5, kBoardSpace = 57, kBoardText = 108,
                               kBoardTextWidth = 12, kBoardTail = 122, kBoardTailWidth = 6;
  static constexpr std::uint8_t kFlagByteValue = 0xE1;
  static constexpr std::uint8_t kExportMark = 'E';

  HostHeader() { bytes_.fill(0); }
  // Exactly kSize bytes, so that a short header cannot be given at all.
  static HostHeader from_bytes(std::span<const std::uint8_t, kSize> bytes);

  std::span<const std::uint8_t, kSize> bytes() const { return bytes_; }
  std::span<std::uint8_t, kSize> bytes() { return bytes_; }

  double number() const;
  void set_number(double v);
  // Blocks of the message, its header included.
  std::uint8_t block_count() const { return bytes_[kBlockCount]; }
  void set_block_count(std::uint8_t v) { bytes_[kBlockCount] = v; }
  // (block count - 1) mod 256: a count of 0 means 255 text blocks.
  std::size_t text_blocks() const { return static_cast<std::uint8_t>(bytes_[kBlockCount] - 1); }

  std::span<const std::uint8_t> date() const { return field(kDate, kDateWidth); }
  std::span<const std::uint8_t> time() const { return field(kTime, kTimeWidth); }
  std::span<const std::uint8_t> to() const { return field(kTo, kNameWidth); }
  std::span<const std::uint8_t> from() const { return field(kFrom, kNameWidth); }
  std::span<const std::uint8_t> subject() const { return field(kSubject, kNameWidth); }
  std::span<std::uint8_t> date() { return field(kDate, kDateWidth); }
  std::span<std::uint8_t> time() { return field(kTime, kTimeWidth); }
  std::span<std::uint8_t> to() { return field(kTo, kNameWidth); }
  std::span<std::uint8_t> from() { return field(kFrom, kNameWidth); }
  std::span<std::uint8_t> subject() { return field(kSubject, kNameWidth); }

  std::uint8_t export_flag() const { return bytes_[kExportFlag]; }
  void set_export_flag(std::uint8_t v) { bytes_[kExportFlag] = v; }
  bool flagged_for_export() const { return bytes_[kExportFlag] == kExportMark; }

  bool operator==(const HostHeader&) const = default;

 private:
  std::span<const std::uint8_t> field(std::size_t at, std::size_t width) const {
    return std::span<const std::uint8_t>(bytes_).subspan(at, width);
  }
  std::span<std::uint8_t> field(std::size_t at, std::size_t width) {
    return std::span<std::uint8_t>(bytes_).subspan(at, width);
  }
  std::array<std::uint8_t, kSize> bytes_;
};

// The .NDX record of a message whose header block lies at `header_offset`:
// (offset / 128) + 1 as an MBF single.
Mbf index_value(std::uint64_t header_offset);

// The rules by which the import mends a base before it adds to it, shared
// with the health check, which only reports what the import would do.

// The largest block number an MBF single holds exactly: no header starts
// past it (2^24 blocks, 2 GiB).
inline constexpr std::uint64_t kLargestBlockNumber = 16777216;
// Blocks of the message whose block count byte is `block_count`, its header
// included; 0 means 255 text blocks, as the export's scan reads it.
constexpr std::uint64_t message_blocks(std::uint8_t block_count) { return block_count == 0 ? 256 : block_count; }
// A new base (low below 0.9, high and count 0): nothing behind block 0 counts.
bool counts_nothing(const BaseHeader& base);
// Index records the base header counts (high - low + 1); 0 when its numbers
// make no sense as a range.
std::uint64_t counted_records(const BaseHeader& base);
// Whether the index records behind the counted ones are cut off: always
// with a torn tail cut, else only when the numbers make sense.
bool cuts_records_behind(const BaseHeader& base, bool tail_cut);
// Where the message numbered `number` ends when the index record `record`
// leads to it: a header there holding that number, wholly within `size`.
// `read_header` reads the header block at an offset (nothing past the end).
using HeaderAt = std::function<std::optional<HostHeader>(std::uint64_t)>;
std::optional<std::uint64_t> indexed_end(std::span<const std::uint8_t> record, double number, std::uint64_t size,
                                         const HeaderAt& read_header);
// The mend's report of an index made whole.
std::string index_rebuilt_text(const std::string& index_path, std::uint64_t had, std::uint64_t records,
                               std::uint64_t rebuilt);

}  // namespace ondrix::exchange
