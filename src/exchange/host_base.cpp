#include "exchange/host_base.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>

#include "platform/atomic_file.h"

namespace ondrix::exchange {
namespace {

constexpr std::uint64_t kBlock = kHostBlockSize;

// Blocks of the message whose header is `header`, its header included;
// a count of 0 means 255 text blocks, as the scan reads it.
std::uint64_t blocks_of(std::uint8_t block_count) {
  return block_count == 0 ? 256 : block_count;
}

}  // namespace

void HostBase::lock(int lock_wait_ms, const KeepWaiting& keep_waiting) {
  if (!message_.lock_exclusive(lock_wait_ms, keep_waiting))
    throw BaseBusy(message_.path() + " is busy: another run holds it");
}

HostBase HostBase::open_for_import(const std::string& message_path, const std::string& index_path,
                                   int lock_wait_ms, const KeepWaiting& keep_waiting) {
  HostBase base;
  if (!platform::path_exists(message_path)) {
    // The index first: a run killed between the two then leaves an empty index
    // that the next run uses, never a new base that stays without one.
    if (!platform::path_exists(index_path)) platform::create_new_file(index_path, {});
    const std::array<std::uint8_t, kBlock> zeros{};
    platform::create_new_file(message_path, zeros);
  }
  base.open_message(message_path, lock_wait_ms, keep_waiting);
  // An index the board keeps but this run cannot write stops the forum: its
  // messages would be stored where the board never finds them.
  if (platform::is_regular_file(index_path))
    base.index_ = platform::File(index_path, platform::File::Mode::ReadWrite);
  else
    base.index_problem_ = "no index file " + index_path;
  base.find_append_place();
  return base;
}

HostBase HostBase::open_for_export(const std::string& message_path, int lock_wait_ms,
                                   const KeepWaiting& keep_waiting) {
  HostBase base;
  base.open_message(message_path, lock_wait_ms, keep_waiting);
  return base;
}

void HostBase::open_message(const std::string& message_path, int lock_wait_ms,
                            const KeepWaiting& keep_waiting) {
  message_ = platform::File(message_path, platform::File::Mode::ReadWrite);
  lock(lock_wait_ms, keep_waiting);
  size_ = message_.size();
  std::array<std::uint8_t, kBlock> block{};
  message_.read_at(0, block);
  base_ = BaseHeader::from_bytes(block);
}

bool HostBase::index_says_end_is(std::uint64_t end) const {
  if (!index_.is_open()) return false;
  const double high = base_.high(), low = base_.low();
  if (low < 0.9 || high < low || high > 16777216.0) return false;
  const auto record = static_cast<std::uint64_t>(std::trunc(high) - std::trunc(low));
  std::array<std::uint8_t, 4> value{};
  if (index_.read_at(record * 4, value) != value.size()) return false;
  const double block_number = mbf_to_double(value);
  if (block_number < 2 || block_number != std::trunc(block_number) || block_number > 1e15) return false;
  const auto header_at = (static_cast<std::uint64_t>(block_number) - 1) * kBlock;
  std::array<std::uint8_t, kBlock> header{};
  if (header_at + kBlock > size_ || message_.read_at(header_at, header) != header.size()) return false;
  return header_at + blocks_of(header[HostHeader::kBlockCount]) * kBlock == end;
}

void HostBase::find_append_place() {
  if (size_ < kBlock - 1)
    throw platform::IoError(message_.path() + " is shorter than 127 bytes and holds no message base");
  if (size_ <= kBlock || index_says_end_is(size_)) {
    append_at_ = pad_from_ = std::max(size_, kBlock);
    return;
  }
  // Walk the chain of messages by their block counts to its end.
  std::uint64_t pos = kBlock;
  std::array<std::uint8_t, kBlock> header{};
  while (pos < size_) {
    std::size_t got = message_.read_at(pos, header);
    if (got <= HostHeader::kBlockCount)
      throw platform::IoError(message_.path() + " ends in a partial block at offset " +
                              std::to_string(pos));
    const std::uint64_t end = pos + blocks_of(header[HostHeader::kBlockCount]) * kBlock;
    if (end > size_) {
      // A message cut short (a killed run): fill it out so the next one starts where
      // its block count says, and not a byte of it is overwritten.
      pad_from_ = size_;
      append_at_ = end;
      return;
    }
    pos = end;
  }
  append_at_ = pad_from_ = pos;
}

std::uint64_t HostBase::append(const HostHeader& header, std::span<const std::uint8_t> text_blocks) {
  const std::uint64_t pad = append_at_ - pad_from_;
  buffer_.assign(pad, ' ');
  buffer_.insert(buffer_.end(), header.bytes().begin(), header.bytes().end());
  buffer_.insert(buffer_.end(), text_blocks.begin(), text_blocks.end());
  message_.write_at(pad_from_, buffer_);
  const std::uint64_t at = append_at_;
  size_ = at + kBlock + text_blocks.size();
  append_at_ = pad_from_ = size_;
  return at;
}

void HostBase::write_index_record(std::uint64_t record, std::uint64_t header_offset) {
  const Mbf value = index_value(header_offset);
  index_.write_at(record * 4, value);
}

void HostBase::write_base_header(const BaseHeader& header) {
  message_.write_at(0, header.bytes().first(kBlock - 1));
  base_ = header;
}

void HostBase::rewrite_header(std::uint64_t offset, const HostHeader& header) {
  message_.write_at(offset, header.bytes());
}

}  // namespace ondrix::exchange
