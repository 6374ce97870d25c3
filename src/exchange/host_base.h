#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "exchange/host_format.h"
#include "platform/file.h"
#include "platform/io_error.h"

namespace ondrix::exchange {

// Another run holds the forum's message file past the wait.
class BaseBusy : public platform::IoError {
 public:
  using platform::IoError::IoError;
};

// One forum's host message file and .NDX index, opened for one run and
// locked (fcntl, exclusive) for its whole life so two runs never interleave.
// Every failed step throws platform::IoError naming the file.
class HostBase {
 public:
  // Import: a missing message file is created as a 128-byte base header of
  // zeros, and its index with it. An index that is there but cannot be opened
  // for writing is an error; a missing one is not (has_index()). A file shorter than 127 bytes is refused
  // (there is no sound place for the first message). The place of the next
  // message is found here; a message torn by a killed run is completed with
  // spaces to its block count so the block chain stays whole.
  // While another process holds the base, `keep_waiting` is called every few
  // milliseconds; false gives up at once (as when the wait runs out).
  using KeepWaiting = std::function<bool()>;
  static HostBase open_for_import(const std::string& message_path, const std::string& index_path,
                                  int lock_wait_ms, const KeepWaiting& keep_waiting = {});
  // Export: the message file must exist; the index is not used.
  static HostBase open_for_export(const std::string& message_path, int lock_wait_ms,
                                  const KeepWaiting& keep_waiting = {});

  const std::string& message_path() const { return message_.path(); }
  const BaseHeader& base_header() const { return base_; }
  // Import only: false when the base has no index file to write records into.
  bool has_index() const { return index_.is_open(); }
  // Why there is no index, when there is none.
  const std::string& index_problem() const { return index_problem_; }
  std::uint64_t size() const { return size_; }

  // Import: writes the header block and its text blocks in one piece at the
  // end of the base; returns the header's offset.
  std::uint64_t append(const HostHeader& header, std::span<const std::uint8_t> text_blocks);
  // Import: record `record` of the index gets the block number of the header at `header_offset`.
  void write_index_record(std::uint64_t record, std::uint64_t header_offset);
  // Bytes 0 to 126 of block 0; byte 127 is the board's and never written.
  void write_base_header(const BaseHeader& header);

  // Export: reads at an offset, short at the end of the file.
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    return message_.read_at(offset, out);
  }
  void rewrite_header(std::uint64_t offset, const HostHeader& header);

 private:
  HostBase() = default;
  void open_message(const std::string& message_path, int lock_wait_ms, const KeepWaiting& keep_waiting);
  void lock(int lock_wait_ms, const KeepWaiting& keep_waiting);
  void find_append_place();
  bool index_says_end_is(std::uint64_t end) const;

  platform::File message_;
  platform::File index_;
  std::string index_problem_;
  BaseHeader base_;
  std::uint64_t size_ = 0;
  std::uint64_t append_at_ = 0;   // offset of the next header block
  std::uint64_t pad_from_ = 0;    // the torn tail [pad_from_, append_at_) to fill with spaces
  std::vector<std::uint8_t> buffer_;
};

}  // namespace ondrix::exchange
