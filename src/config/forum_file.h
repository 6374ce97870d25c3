#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "config/forum_lists.h"
#include "platform/result.h"

namespace ondrix::config {

// ONDRIX.DAT: 1289-byte forum records back to back; an incomplete last
// record is ignored.
struct LoadResult {
  bool append_failed = false;  // memory ran out for a list entry
  std::vector<std::uint8_t> as_read;  // the whole file as read, for a later save to compare
};

// Reads every whole record into `lists` (appended in file order). Throws
// platform::IoError when the file cannot be opened or read.
LoadResult load_forum_file(const std::string& path, ForumLists& lists);

// Writes the records of `lists` in order to `path` without ever leaving a
// damaged file: a temporary file in the same directory, flushed, given the
// old file's permissions, then renamed over `path` (over the real file when
// `path` is a link). A file we may not write is refused, not replaced. When
// the save fails `path` is unchanged and the error names the failed step.
//
// Saves never cross: each holds an fcntl lock on the file from its check
// until the new file is in its place.
Result<void> save_forum_file(const std::string& path, const ForumLists& lists);

struct SaveFailure {
  std::string message;
  bool changed_elsewhere = false;  // the file no longer holds what was read: nothing written
};

// The same, but only while `path` still holds exactly `as_read` (what
// load_forum_file read): when another program has changed it since, nothing
// is written and the failure says so.
Result<void, SaveFailure> save_forum_file(const std::string& path, const ForumLists& lists,
                                          std::span<const std::uint8_t> as_read);

// How long a save waits for another save of the same file to finish.
inline constexpr int kSaveLockWaitMs = 5000;

}  // namespace ondrix::config
