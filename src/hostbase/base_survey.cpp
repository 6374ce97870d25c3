/*
 * Walks a message base without changing it and works out what an import would keep, cut or
 * rebuild. survey_base() takes the shared lock, reads block 0 and the index, and tries to learn
 * from them where the counted messages end. One pass over the chain then checks headers against
 * the index and keeps a copy of the running counts at each candidate end, so the end can be chosen
 * afterwards. The rules match HostBase::find_committed_end() and mend() and have to change
 * together with them.
 */
#include "hostbase/base_survey.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "hostbase/forward_reader.h"
#include "hostbase/host_base.h"
#include "platform/file.h"

namespace ondrix::exchange {
namespace {

constexpr std::uint64_t kBlock = kHostBlockSize;
// The message file is read this much at a time.
constexpr std::size_t kWindow = 1u << 20;

// What the chain holds up to some point, kept for the point the count ends at.
struct Tally {
  std::uint64_t headers = 0, numbered = 0, flagged = 0, rebuilt = 0;
};

}  // namespace

BaseSurvey survey_base(const std::string& message_path, const std::string& index_path, int lock_wait_ms,
                       const std::function<bool()>& keep_waiting) {
  BaseSurvey s;
  s.message_present = platform::path_exists(message_path);
  s.index_present = platform::path_exists(index_path);
  if (!s.message_present) {
    s.next_offset = kBlock;
    return s;
  }
  platform::File message(message_path, platform::File::Mode::ReadOnly);
  // Shared: beside the board's readers, never beside a run that writes.
  if (!message.lock_shared(lock_wait_ms, keep_waiting)) throw BaseBusy(busy_text(message_path, message.lock_holder(true)));
  s.size = message.size();
  if (s.size < kBlock - 1)
    throw platform::IoError(message_path + " is shorter than 127 bytes and holds no message base");
  // A file of 127 bytes is accepted, and the zeroed block then supplies the missing last byte.
  std::array<std::uint8_t, kBlock> block{};
  message.read_at(0, block);
  s.base = BaseHeader::from_bytes(block);
  s.records = counted_records(s.base);

  std::vector<std::uint8_t> index;
  if (s.index_present) {
    if (!platform::is_regular_file(index_path))
      throw platform::IoError(index_path + " is no regular file and cannot be the index");
    platform::File file(index_path, platform::File::Mode::ReadOnly);
    s.index_size = file.size();
    // The first resize leaves out bytes behind the counted records, the second drops what the file
    // did not give. The division by 4 below ignores a partial record: 10 bytes make 2 records.
    index.resize(static_cast<std::size_t>(std::min(s.index_size, s.records * 4)));
    index.resize(file.read_at(0, index));
  }
  s.records_present = index.size() / 4;

  const double high = s.base.high(), low = std::trunc(s.base.low());
  // Where the counted messages end, when it is known before the walk.
  std::optional<std::uint64_t> known_end;
  if (s.size <= kBlock)
    known_end = s.size;
  else if (counts_nothing(s.base))
    known_end = kBlock;
  else if (s.records > 0) {
    // Byte offset of the highest number's record: with low 5 and high 8 it is record 3, bytes 12
    // to 15. When the index is too short for it, known_end stays empty and the walk decides.
    const auto record = static_cast<std::size_t>(high - low) * 4;
    if (record + 4 <= index.size())
      known_end = indexed_end(std::span(index).subspan(record, 4), high, s.size,
                              [&](std::uint64_t at) -> std::optional<HostHeader> {
                                std::array<std::uint8_t, kBlock> raw{};
                                if (message.read_at(at, raw) != raw.size()) return std::nullopt;
                                return HostHeader::from_bytes(raw);
                              });
  }

  std::vector<bool> right(static_cast<std::size_t>(s.records_present), false);
  Tally tally, at_known, at_high;
  std::optional<std::uint64_t> end_of_high;
  ForwardReader reader([&](std::uint64_t at, std::span<std::uint8_t> out) { return message.read_at(at, out); },
                       kWindow);
  std::uint64_t pos = kBlock;
  for (; pos + kBlock <= s.size; ++s.headers) {
    const std::span<const std::uint8_t> raw = reader.at(pos, kBlock);
    if (raw.size() != kBlock) break;
    const HostHeader header = HostHeader::from_bytes(raw.first<kBlock>());
    const std::uint64_t end = pos + message_blocks(header.block_count()) * kBlock;
    // A message that runs past the file's end is not counted, and pos stays at its header, which
    // makes the chain torn below.
    if (end > s.size) break;
    const double n = header.number();
    ++tally.headers;
    if (header.flagged_for_export()) ++tally.flagged;
    // Numbers are doubles, so a fractional one within the range has to be ruled out: it has no
    // record.
    if (n >= low && n <= high && n == std::trunc(n) && s.records > 0) {
      ++tally.numbered;
      const auto r = static_cast<std::uint64_t>(n - low);
      if (r < s.records_present) {
        const Mbf want = index_value(pos);
        // A record is right only if it leads to this very header, not merely because the number
        // exists.
        if (std::equal(want.begin(), want.end(), index.begin() + static_cast<std::ptrdiff_t>(r * 4))) right[r] = true;
      } else if (pos / kBlock + 1 <= kLargestBlockNumber) {
        ++tally.rebuilt;
      }
    }
    if (n == high) {
      // The walk goes on, so a later header with the same number replaces this copy.
      end_of_high = end;
      at_high = tally;
    }
    // Ends only grow along the chain, so the last copy taken covers just the messages up to
    // known_end.
    if (known_end && end <= *known_end) at_known = tally;
    pos = end;
  }
  s.chain_end = pos;
  s.torn = pos < s.size;
  s.records_right = static_cast<std::uint64_t>(std::count(right.begin(), right.end(), true));

  // The import's rule: by the index record of the highest number, else the
  // last header holding it, else every whole message.
  Tally kept;
  if (known_end) {
    s.counted_end = *known_end;
    kept = at_known;
  } else if (s.records > 0 && end_of_high) {
    s.counted_end = *end_of_high;
    kept = at_high;
  } else {
    s.counted_end = s.chain_end;
    kept = tally;
  }
  s.counted_headers = kept.headers;
  s.numbered_headers = kept.numbered;
  s.flagged = kept.flagged;
  s.records_rebuilt = kept.rebuilt;
  s.orphans = tally.headers - kept.headers;
  const bool cut = s.size > s.counted_end;
  if (cuts_records_behind(s.base, cut) && s.index_size > s.records * 4) s.bytes_behind = s.index_size - s.records * 4;
  // Block 0 is never an append point: a 127-byte file gives 127 here, raised to 128.
  s.next_offset = std::max(std::min(s.size, s.counted_end), kBlock);
  return s;
}

}  // namespace ondrix::exchange
