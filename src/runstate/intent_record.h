#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file.h"

namespace ondrix::exchange {

// What a run is about to make permanent, kept in a small file beside the host
// message file, so that a run killed part-way is finished by the next run
// instead of repeated. A record that is torn or fails its checksum is read as
// no record: it was never acted on.

// One .MSG file whose messages an import batch stores.
struct ImportedFile {
  std::uint32_t number = 0;  // N of N.msg
  platform::FileStamp stamp;
  bool operator==(const ImportedFile&) const = default;
};

// An import batch: stored behind `committed_end` with the numbers
// `first_number` to `last_number` (the first header at `first_offset`),
// committed once the base header counts `last_number`; then its files go.
struct ImportIntent {
  std::uint64_t committed_end = 0;
  std::uint64_t first_offset = 0;
  std::uint32_t first_number = 0;
  std::uint32_t last_number = 0;
  std::vector<ImportedFile> files;
  bool operator==(const ImportIntent&) const = default;

  std::vector<std::uint8_t> encode() const;
  static std::optional<ImportIntent> decode(std::span<const std::uint8_t> bytes);
};

// One exported message: the host header at `host_offset` (holding the number
// `host_number`, MBF bytes) goes out as `file_number`.msg, the file `stamp`.
struct ExportedFile {
  std::uint64_t host_offset = 0;
  std::array<std::uint8_t, 4> host_number{};
  std::uint32_t file_number = 0;
  platform::FileStamp stamp;
  bool operator==(const ExportedFile&) const = default;

  static constexpr std::size_t kSize = 8 + 4 + 4 + 8 + 8 + 8 + 8;
  std::array<std::uint8_t, kSize> encode() const;
};

// The export's record: a list of entries, each written before its file is
// linked and whole on its own. A torn last entry is dropped.
std::vector<ExportedFile> decode_export_intent(std::span<const std::uint8_t> bytes);

// The longest record each run can rightly leave: an import's names a batch
// of at most `batch_files` files; an export's has an entry for each message
// a base can hold (2^24 blocks).
std::uint64_t largest_import_intent(std::size_t batch_files);
inline constexpr std::uint64_t kLargestExportIntent = (std::uint64_t{1} << 24) * ExportedFile::kSize;

// The small file itself: empty or missing means nothing is pending. It is
// one of Ondrix's own (platform::File::open_own): a link or anything but a
// regular file under its name is refused, and what it leads to left alone.
class IntentFile {
 public:
  IntentFile(std::string path, std::uint64_t largest) : path_(std::move(path)), largest_(largest) {}
  const std::string& path() const { return path_; }

  // The bytes of a record left by an earlier run; empty when there is none
  // (remembered, so that a forum with nothing to do looks no further).
  // Throws platform::IoError, and platform::FileTooLarge, unread, for a
  // record longer than `largest`.
  std::vector<std::uint8_t> read_left() const;
  // Replaces the record with `bytes` (not flushed: sync() does).
  void write(std::span<const std::uint8_t> bytes);
  // Adds to the record (not flushed).
  void append(std::span<const std::uint8_t> bytes);
  // Flushes what was added; may run beside append() on another thread.
  void sync();
  // Nothing pending any more.
  void clear();
  // Erases the file at the end of a run; a failure only leaves it empty.
  void remove();
  // A record made from now on is not named on the disk by a flush of its
  // own: the caller flushes its directory (one flush for many records)
  // before anything relies on it.
  void leave_name_flush_to_caller() { caller_flushes_name_ = true; }

 private:
  void open();
  std::string path_;
  std::uint64_t largest_;
  platform::File file_;
  std::uint64_t size_ = 0;
  // read_left() found no file, and none was made since: nothing to clear.
  mutable bool absent_ = false;
  bool caller_flushes_name_ = false;
};

}  // namespace ondrix::exchange
