#pragma once
#include <string>

#include "config/forum_lists.h"
#include "platform/result.h"

namespace ondrix::config {

// ONDRIX.DAT: 1289-byte forum records back to back; an incomplete last
// record is ignored.
struct LoadResult {
  bool append_failed = false;  // memory ran out for a list entry
};

// Reads every whole record into `lists` (appended in file order). Throws
// platform::IoError when the file cannot be opened or read.
LoadResult load_forum_file(const std::string& path, ForumLists& lists);

// Writes the records of `lists` in order to `path` without ever leaving a
// damaged file: a temporary file in the same directory, flushed, given the
// old file's permissions, then renamed over `path` (over the real file when
// `path` is a link). A file we may not write is refused, not replaced. When
// the save fails `path` is unchanged and the error names the failed step.
Result<void> save_forum_file(const std::string& path, const ForumLists& lists);

}  // namespace ondrix::config
