#pragma once
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/result.h"

namespace ondrix::platform {

// A DOS-style name mapped onto this file system: the POSIX path, or why the
// name could not be mapped.
using PathResult = Result<std::string>;

// Pure mapping, no file system access: `\` and `/` both separate, and a drive
// prefix "X:" is replaced by the directory in ONDRIX_DRIVE_X. A name holding
// a NUL byte is refused: no file of this system can be named by it.
PathResult to_posix(std::string_view dos_path);

// to_posix, then each component found in its directory by match_in_directory
// (exact name first, then the case variant first by byte order). A component
// with no match at all is kept as written (the file may be about to be
// created). A directory that fails part-way through its listing is an error.
PathResult resolve_path(std::string_view dos_path);

// The directories a run has resolved already, by their mapped name: a board
// of many forums in the same few directories looks each up once a run.
class PathCache {
 public:
  const std::string* find(const std::string& mapped) const {
    const auto it = found_.find(mapped);
    return it == found_.end() ? nullptr : &it->second;
  }
  void add(const std::string& mapped, const std::string& resolved) {
    if (found_.size() < kMost) found_.emplace(mapped, resolved);
  }

 private:
  static constexpr std::size_t kMost = 4096;  // memory stays flat
  std::unordered_map<std::string, std::string> found_;
};

// The same, the directories that lead to it looked up in `cache` first and
// kept there once found (no cache: as above).
PathResult resolve_path(std::string_view dos_path, PathCache* cache);

}  // namespace ondrix::platform
