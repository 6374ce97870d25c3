#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "hostbase/host_format.h"

namespace ondrix::exchange {

// What a forum's host files hold and what the next import would mend in
// them, found without changing a byte: the message file read once front to
// back in large reads under a shared lock, the index read once.
struct BaseSurvey {
  bool message_present = false;  // false: the next import makes a new base
  bool index_present = false;
  std::uint64_t size = 0;        // of the message file
  std::uint64_t index_size = 0;
  BaseHeader base;

  // The chain of messages from block 1 on.
  std::uint64_t headers = 0;      // whole messages on it
  std::uint64_t chain_end = 0;    // where the last whole one ends
  bool torn = false;              // a message (or block) runs past the end of the file
  // What the import keeps: the messages up to the end of the last counted one.
  std::uint64_t counted_end = 0;
  std::uint64_t counted_headers = 0;  // whole messages before counted_end
  std::uint64_t numbered_headers = 0; // of them, those holding a number within low..high
  std::uint64_t orphans = 0;          // whole messages behind counted_end (never counted)
  std::uint64_t flagged = 0;          // messages before counted_end flagged for export

  // The index against the count and the headers.
  std::uint64_t records = 0;          // records the count calls for (high - low + 1)
  std::uint64_t records_present = 0;  // of them, in the file
  std::uint64_t records_right = 0;    // of them, leading to a header holding their number
  std::uint64_t bytes_behind = 0;     // index bytes behind the counted records, cut by the import
  std::uint64_t records_rebuilt = 0;  // records the import would rebuild from the headers

  // Where the next message's header would go (the import's append point).
  std::uint64_t next_offset = 0;
  std::uint64_t next_block() const { return next_offset / kHostBlockSize + 1; }
  bool next_block_fits() const { return next_block() <= kLargestBlockNumber; }
  std::uint64_t tail_bytes() const { return size > counted_end ? size - counted_end : 0; }
};

// Surveys the base at `message_path` (index `index_path`), waiting up to
// `lock_wait_ms` for a run that holds it (`keep_waiting` as for HostBase).
// Throws BaseBusy when the wait runs out, platform::IoError when a file
// cannot be read or the message file is shorter than 127 bytes.
BaseSurvey survey_base(const std::string& message_path, const std::string& index_path, int lock_wait_ms,
                       const std::function<bool()>& keep_waiting = {});

}  // namespace ondrix::exchange
