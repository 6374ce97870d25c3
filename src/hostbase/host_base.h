#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hostbase/host_format.h"
#include "platform/file.h"
#include "platform/io_error.h"

namespace ondrix::exchange {

// Another run holds the forum's message file past the wait.
class BaseBusy : public platform::IoError {
 public:
  using platform::IoError::IoError;
};
// "<path> is busy: the board or another program holds it (process N)"
std::string busy_text(const std::string& path, long holder);

// One forum's host message file and .NDX index, opened for one run and
// locked (fcntl, exclusive) for its whole life so two runs never interleave.
// Every failed step throws platform::IoError naming the file.
//
// The base header is the commit point of the import: a message counts once
// block 0 counts it. Whatever lies behind the last counted message was left
// by a run that did not finish, and goes before the next append.
class HostBase {
 public:
  // Import: a missing message file is created as a 128-byte base header of
  // zeros, its index first. An index that is there but cannot be opened for
  // writing is an error; a missing one is made anew. A file shorter than 127
  // bytes is refused (there is no sound place for the first message).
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
  std::uint64_t size() const { return size_; }

  // Import, at the start: cuts off what lies behind the last counted message
  // and the index records behind the last counted number (torn tail or not),
  // then makes the index whole from the message headers where it is missing
  // or short. Returns what was mended, one line each, for the run to report.
  std::vector<std::string> mend();

  // Where the next header goes, and whether its block number is exact in the
  // index's MBF single (at most 2^24).
  std::uint64_t next_offset() const { return append_at_; }
  bool next_block_fits() const;

  // Import: the header block and its text blocks go at the end of the base;
  // returns the header's offset. Not counted until commit(). Appends are
  // gathered and written many in one write (see write_appended()).
  std::uint64_t append(const HostHeader& header, std::span<const std::uint8_t> text_blocks);
  // Import: record `record` of the index gets the block number of the header
  // at `header_offset`; records in a row are gathered the same way.
  void write_index_record(std::uint64_t record, std::uint64_t header_offset);
  // Import: what append() and write_index_record() gathered goes to the
  // files. Before their blocks are flushed or counted.
  void write_appended() {
    write_appended_messages();
    write_appended_index();
  }
  void write_appended_messages() { write_pending_messages(); }
  void write_appended_index() { write_pending_index(); }
  // Import: how far the appended blocks are whole in the file: after a
  // failed write, where the failure may have begun.
  std::uint64_t written_end() const;
  // Import: gives back the room of what was gathered and written, for a
  // base held open while others are worked (nothing is pending then).
  void release_buffers() {
    if (pending_.empty()) std::vector<std::uint8_t>().swap(pending_);
    if (pending_index_.empty()) std::vector<std::uint8_t>().swap(pending_index_);
  }
  // Import: cuts the uncounted messages from `offset` on (never a counted one).
  void take_back(std::uint64_t offset);
  // Import: the appended blocks and index records onto the disk.
  void sync_messages();
  // Bytes 0 to 126 of block 0 (byte 127 is the board's and never written);
  // with `sync`, flushed before it returns. What it counts is committed.
  void commit(const BaseHeader& header, bool sync);
  // The same in two halves, for a commit on another thread while the next
  // messages are appended: the write (touching only the files), then, back
  // on the run's thread, the note that the base now ends at `end`.
  void write_base_header(const BaseHeader& header, bool sync);
  void note_committed(const BaseHeader& header, std::uint64_t end);

  // Export: reads at an offset, short at the end of the file.
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    return message_.read_at(offset, out);
  }
  // Export: the one export flag byte of the header at `offset` becomes a blank;
  // the rest of the header stays as the board has it.
  void clear_export_flag(std::uint64_t offset);
  void sync() { message_.sync(); }

 private:
  HostBase() = default;
  void open_message(const std::string& message_path, int lock_wait_ms, const KeepWaiting& keep_waiting);
  void lock(int lock_wait_ms, const KeepWaiting& keep_waiting);
  void find_committed_end();
  std::optional<std::uint64_t> end_of_numbered(double number) const;
  std::uint64_t index_records() const;

  platform::File message_;
  platform::File index_;
  std::string index_path_;
  BaseHeader base_;
  std::uint64_t size_ = 0;
  std::uint64_t committed_end_ = 0;  // end of the last counted message
  std::uint64_t append_at_ = 0;      // offset of the next header block
  // Gathered appends from file offset pending_at_ on, and index records from
  // record pending_record_ on. After a failed write, nothing from broken_at_
  // on is known to be there.
  std::vector<std::uint8_t> pending_;
  std::uint64_t pending_at_ = 0;
  std::vector<std::uint8_t> pending_index_;
  std::uint64_t pending_record_ = 0;
  std::optional<std::uint64_t> broken_at_;
  void write_pending_messages();
  void write_pending_index();
};

}  // namespace ondrix::exchange
