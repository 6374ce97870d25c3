#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "platform/file.h"

namespace ondrix::platform {

// The two whole-file writes that never leave a partial file under its name.
// Both work only through file.h, so what they do to the disk stays in one place.

// Creates `path` holding exactly `bytes`, or nothing at all: the bytes are
// written and closed under no name (or a hidden temporary one) in the same
// directory, then linked to `path`, which is never replaced. Returns false
// when `path` already exists. Throws IoError on any other failure, leaving no
// partial file behind.
bool create_new_file(const std::string& path, std::span<const std::uint8_t> bytes);

// Replaces `path` with `bytes`: a temporary file under a name of its own in
// the same directory, flushed, given the old file's permissions, then renamed
// over `path` (over the real file when `path` is a link, which stays). A file
// we may not write is refused, not replaced. Throws IoError naming the failed
// step; `path` is then unchanged and no temporary file is left.
void replace_file(const std::string& path, std::span<const std::uint8_t> bytes);

// Replaces one of Ondrix's own files (a state file) with `bytes`, so that a
// kill at any moment leaves the old or the new content: a temporary file
// under a name of its own beside it, written (flushed when `flush`), then
// renamed over `path`, and the directory flushed (when `flush`). A link or
// other non-regular file at `path` is refused (NotRegularFile) and left as
// it is. Throws IoError; `path` is then unchanged and no temporary file is left.
void replace_own_file(const std::string& path, std::span<const std::uint8_t> bytes, bool flush);

// A complete new file written under no name in a directory, given its name
// later and flushed later still (flush_new_files), so that many new files
// share one flush. Where the file system cannot make an unnamed file, a
// hidden temporary name stands in until the link.
class PendingFile {
 public:
  // Writes `bytes` into a new file in `dir` (ending with '/'). Throws IoError.
  PendingFile(const std::string& dir, std::span<const std::uint8_t> bytes);
  ~PendingFile();
  PendingFile(PendingFile&&) noexcept = default;
  PendingFile& operator=(PendingFile&&) = delete;

  // The file's stamp, known before it has a name.
  const FileStamp& stamp() const { return stamp_; }
  // Gives the file the name `path`, never replacing one; false when it is taken.
  bool link_as(const std::string& path);
  void close() { file_.close(); }

 private:
  File file_;
  std::string temp_;  // the stand-in name, while there is one
  FileStamp stamp_;
};

// Puts every new file of `dir` and its name on the disk, in one step for all
// of them (with whatever else waits on the same file system).
void flush_new_files(const std::string& dir);

// The directory part of `path` with its slash ("a/b" -> "a/", "/b" -> "/"),
// "./" for a bare name.
std::string directory_of(const std::string& path);

}  // namespace ondrix::platform
