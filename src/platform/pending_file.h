#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "platform/file.h"

namespace ondrix::platform {

// A complete file written under no name in a directory, given its name later
// and flushed later still, so that many new files can share one flush.
// Where the file system cannot make an unnamed file, a hidden temporary name
// stands in until the link, then goes.
class PendingFile {
 public:
  // Writes `bytes` into a new file in `dir` (ending with '/'). Throws IoError.
  PendingFile(const std::string& dir, std::span<const std::uint8_t> bytes);
  ~PendingFile();
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // The file's stamp, known before it has a name.
  const FileStamp& stamp() const { return stamp_; }
  // Gives the file the name `path`, never replacing one; false when it is taken.
  bool link_as(const std::string& path);
  const std::string& path() const { return name_; }
  // Flushes the file's bytes (not its directory entry) and closes it.
  void sync_and_close();

 private:
  int fd_ = -1;
  std::string temp_;  // the stand-in name, when there is one
  std::string name_;
  FileStamp stamp_;
};

}  // namespace ondrix::platform
