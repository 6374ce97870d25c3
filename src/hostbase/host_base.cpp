/*
 * Opens a message base under an exclusive lock, mends it and adds messages behind its committed
 * end. open_for_import() finds that end from the base header, the index or the chain; mend() cuts
 * what lies behind it and rebuilds missing index records. append() and write_index_record() gather
 * bytes in memory, the write_pending methods put them in the files, and commit() writes the base
 * header that counts the new messages. Until then take_back() can drop them, but it does not go
 * below the committed end.
 */
#include "hostbase/host_base.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>

#include "platform/atomic_file.h"

namespace ondrix::exchange {
namespace {

constexpr std::uint64_t kBlock = kHostBlockSize;

std::uint64_t blocks_of(std::uint8_t block_count) { return message_blocks(block_count); }

// Message numbers are doubles, and a fractional one has no index record.
bool whole_number(double v) { return v == std::trunc(v); }

}  // namespace

std::string busy_text(const std::string& path, long holder) {
  // Most often the board itself has the base open; the process number lets
  // the sysop see which program it is.
  return path + " is busy: the board or another program holds it" +
         (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string());
}

void HostBase::lock(int lock_wait_ms, const KeepWaiting& keep_waiting) {
  if (!message_.lock_exclusive(lock_wait_ms, keep_waiting)) throw BaseBusy(busy_text(message_.path(), message_.lock_holder()));
}

HostBase HostBase::open_for_import(const std::string& message_path, const std::string& index_path,
                                   int lock_wait_ms, const KeepWaiting& keep_waiting) {
  HostBase base;
  base.index_path_ = index_path;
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
  if (!platform::path_exists(index_path)) platform::create_new_file(index_path, {});
  if (!platform::is_regular_file(index_path))
    throw platform::IoError(index_path + " is no regular file and cannot be the index");
  base.index_ = platform::File(index_path, platform::File::Mode::ReadWrite);
  base.find_committed_end();
  return base;
}

HostBase HostBase::open_for_export(const std::string& message_path, int lock_wait_ms,
                                   const KeepWaiting& keep_waiting) {
  // No index is opened and no committed end is looked for here, so append(), mend() and the index
  // methods need open_for_import().
  HostBase base;
  base.open_message(message_path, lock_wait_ms, keep_waiting);
  return base;
}

void HostBase::open_message(const std::string& message_path, int lock_wait_ms,
                            const KeepWaiting& keep_waiting) {
  message_ = platform::File(message_path, platform::File::Mode::ReadWrite);
  // The lock comes before the size and the header are read, or another run could change them in
  // between.
  lock(lock_wait_ms, keep_waiting);
  size_ = message_.size();
  std::array<std::uint8_t, kBlock> block{};
  message_.read_at(0, block);
  base_ = BaseHeader::from_bytes(block);
}

std::uint64_t HostBase::index_records() const { return counted_records(base_); }

// The end of the message that holds `number`: by its index record when that
// points at it, else by walking the chain (the last one that holds it).
std::optional<std::uint64_t> HostBase::end_of_numbered(double number) const {
  std::array<std::uint8_t, kBlock> header{};
  const auto record = static_cast<std::uint64_t>(number - std::trunc(base_.low()));
  std::array<std::uint8_t, 4> value{};
  // A short read means the index ends before this record. In that case, and when the record does
  // not lead to the number, the walk below decides.
  if (index_.read_at(record * 4, value) == value.size()) {
    const auto end = indexed_end(value, number, size_, [&](std::uint64_t at) -> std::optional<HostHeader> {
      if (message_.read_at(at, header) != header.size()) return std::nullopt;
      return HostHeader::from_bytes(header);
    });
    if (end) return end;
  }
  std::optional<std::uint64_t> found;
  for (std::uint64_t pos = kBlock; pos + kBlock <= size_;) {
    if (message_.read_at(pos, header) != header.size()) break;
    const std::uint64_t end = pos + blocks_of(header[HostHeader::kBlockCount]) * kBlock;
    if (end > size_) break;
    if (HostHeader::from_bytes(header).number() == number) found = end;
    pos = end;
  }
  return found;
}

void HostBase::find_committed_end() {
  if (size_ < kBlock - 1)
    throw platform::IoError(message_.path() + " is shorter than 127 bytes and holds no message base");
  // A 127-byte file gets past the check above, yet messages start on a block boundary: append_at_
  // becomes 128 while committed_end_ stays 127.
  append_at_ = std::max(size_, kBlock);
  committed_end_ = size_;
  if (size_ <= kBlock) return;
  if (counts_nothing(base_)) {
    // An empty base: nothing behind block 0 was ever counted.
    committed_end_ = append_at_ = kBlock;
    return;
  }
  if (index_records() > 0) {
    // The highest number in the base header marks the last counted message. What follows it, whole
    // or torn, is left for mend() to cut.
    if (auto end = end_of_numbered(base_.high())) {
      committed_end_ = append_at_ = *end;
      return;
    }
  }
  // No counted message to go by: keep every whole message, cut a torn one.
  std::uint64_t pos = kBlock;
  std::array<std::uint8_t, kBlock> header{};
  while (pos + kBlock <= size_ && message_.read_at(pos, header) == header.size()) {
    const std::uint64_t end = pos + blocks_of(header[HostHeader::kBlockCount]) * kBlock;
    if (end > size_) break;
    pos = end;
  }
  committed_end_ = append_at_ = pos;
}

std::vector<std::string> HostBase::mend() {
  std::vector<std::string> mended;
  const bool cut = size_ > committed_end_;
  if (cut) {
    message_.truncate(committed_end_);
    size_ = committed_end_;
  }
  const std::uint64_t records = index_records();
  const std::uint64_t index_size = index_.size();
  if (cuts_records_behind(base_, cut) && index_size > records * 4) index_.truncate(records * 4);
  // index_size dates from before the truncation, and the minimum allows for that. With 10 bytes
  // and 4 records called for, `have` is 2, so records 2 and 3 are rebuilt.
  const std::uint64_t have = std::min(index_size, records * 4) / 4;
  if (have < records) {
    const double low = std::trunc(base_.low()), high = base_.high();
    std::array<std::uint8_t, kBlock> header{};
    std::uint64_t found = 0;
    for (std::uint64_t pos = kBlock; pos + kBlock <= committed_end_;) {
      if (message_.read_at(pos, header) != header.size()) break;
      const double n = HostHeader::from_bytes(header).number();
      // Records already in the file are left alone, and a header whose block number is too large
      // for the index is passed over.
      if (n >= low && n <= high && whole_number(n) && static_cast<std::uint64_t>(n - low) >= have &&
          pos / kBlock + 1 <= kLargestBlockNumber) {
        write_index_record(static_cast<std::uint64_t>(n - low), pos);
        ++found;
      }
      pos += blocks_of(header[HostHeader::kBlockCount]) * kBlock;
    }
    // The last run of rebuilt records is still in memory at this point.
    write_pending_index();
    if (found > 0)
      mended.push_back(index_rebuilt_text(index_path_, have, records, found));
  }
  return mended;
}

bool HostBase::next_block_fits() const { return append_at_ / kBlock + 1 <= kLargestBlockNumber; }

namespace {
// Gathered appends are written once they reach this (some 50 messages), so
// memory stays small.
constexpr std::size_t kMostPending = 256u << 10;
}  // namespace

std::uint64_t HostBase::append(const HostHeader& header, std::span<const std::uint8_t> text_blocks) {
  const std::uint64_t at = append_at_;
  // The gathered bytes go out in one write at pending_at_, so they must be one unbroken stretch of
  // the file.
  if (!pending_.empty() && pending_at_ + pending_.size() != at) write_pending_messages();
  if (pending_.empty()) pending_at_ = at;
  pending_.insert(pending_.end(), header.bytes().begin(), header.bytes().end());
  pending_.insert(pending_.end(), text_blocks.begin(), text_blocks.end());
  // The size counts gathered bytes as well: a header and 256 bytes of text appended at 128 make it
  // 512, even while none of them is in the file.
  size_ = at + kBlock + text_blocks.size();
  append_at_ = size_;
  if (pending_.size() >= kMostPending) write_pending_messages();
  return at;
}

void HostBase::write_pending_messages() {
  if (pending_.empty()) return;
  try {
    message_.write_at(pending_at_, pending_);
  } catch (const platform::IoError&) {
    // The write goes front to back: what the file now holds of it is whole.
    // The rest is cut off by the next take_back() or run.
    std::uint64_t there = pending_at_;
    try {
      // The file's size tells how far the write came: 640 bytes due at 1280 with the file now 1536
      // long put the break at 1536. If the size cannot be read, it stays at pending_at_, as if
      // nothing had arrived.
      there = std::clamp(message_.size(), pending_at_, pending_at_ + pending_.size());
    } catch (const platform::IoError&) {
    }
    broken_at_ = std::min(broken_at_.value_or(there), there);
    pending_.clear();
    throw;
  }
  pending_.clear();
}

std::uint64_t HostBase::written_end() const {
  // Gathered bytes are not in the file yet, so the end stops where they start, and at the earliest
  // broken write if there was one.
  const std::uint64_t end = std::min(message_.size(), pending_.empty() ? append_at_ : pending_at_);
  return broken_at_ ? std::min(end, *broken_at_) : end;
}

void HostBase::take_back(std::uint64_t offset) {
  // Committed messages are counted by the base header, so a smaller offset is raised to their end.
  offset = std::max({offset, committed_end_, kBlock});
  // Gathered bytes before the offset stay: with 640 bytes held from 1280 on, going back to 1536
  // keeps the first 256.
  if (offset <= pending_at_)
    pending_.clear();
  else if (offset - pending_at_ < pending_.size())
    pending_.resize(static_cast<std::size_t>(offset - pending_at_));
  if (message_.size() > offset) message_.truncate(offset);
  // Once the file is cut at or before the break, nothing of the failed write is left in it.
  if (broken_at_ && offset <= *broken_at_) broken_at_.reset();
  size_ = std::min(size_, offset);
  append_at_ = std::max(offset, kBlock);
}

void HostBase::write_index_record(std::uint64_t record, std::uint64_t header_offset) {
  // Only consecutive records share a write: with records 10 and 11 gathered (8 bytes), record 12
  // joins them, while any other number first sends them out.
  if (!pending_index_.empty() && record != pending_record_ + pending_index_.size() / 4) write_pending_index();
  if (pending_index_.empty()) pending_record_ = record;
  const Mbf value = index_value(header_offset);
  pending_index_.insert(pending_index_.end(), value.begin(), value.end());
  if (pending_index_.size() >= kMostPending) write_pending_index();
}

void HostBase::write_pending_index() {
  if (pending_index_.empty()) return;
  // Moved out before the write, so a failure leaves nothing gathered for a later call to write
  // again.
  std::vector<std::uint8_t> records = std::move(pending_index_);
  pending_index_.clear();
  index_.write_at(pending_record_ * 4, records);
}

void HostBase::sync_messages() {
  // Covers what has reached the files; gathered messages and records get there through the
  // write_pending methods.
  index_.sync();
  message_.sync();
}

void HostBase::commit(const BaseHeader& header, bool sync) {
  // The header is written before the new end is noted, so if this throws, take_back() can still
  // drop the messages.
  write_base_header(header, sync);
  note_committed(header, size_);
}

void HostBase::write_base_header(const BaseHeader& header, bool sync) {
  // The last byte of block 0 is left as it is in the file.
  message_.write_at(0, header.bytes().first(kBlock - 1));
  if (sync) message_.sync();
}

void HostBase::note_committed(const BaseHeader& header, std::uint64_t end) {
  base_ = header;
  // The committed end never moves back, even when a smaller `end` is given.
  committed_end_ = std::max(end, committed_end_);
}

void HostBase::clear_export_flag(std::uint64_t offset) {
  // This goes straight to the file, so `offset` must be that of a header already written, not one
  // still gathered.
  const std::array<std::uint8_t, 1> blank = {' '};
  message_.write_at(offset + HostHeader::kExportFlag, blank);
}

}  // namespace ondrix::exchange
