/*
 * Groups directories by the device number in their stamp, so that one sync serves each device.
 * add() turns a directory into a position in entries_, flush() syncs through the first directory
 * met on each device, and failure() follows a ticket's entry to that device's result.
 */
#include "runs/file_system_flush.h"

#include <optional>

#include "platform/file.h"
#include "platform/io_error.h"

namespace ondrix::exchange {
namespace {

const std::string kNotFlushed = "not flushed yet";

}  // namespace

FileSystemFlush::Ticket FileSystemFlush::add(const std::string& dir) {
  // Many forums share one directory (the host bases'): it is looked up once.
  if (!entries_.empty() && dir == last_dir_) {
    // The copy keeps tickets equal to positions: A, A, B on one device get 0, 1, 2, all with
    // system 0.
    entries_.push_back(entries_.back());
    return entries_.size() - 1;
  }
  last_dir_ = dir;
  Entry entry;
  entry.system = SIZE_MAX;
  const std::optional<platform::FileStamp> stamp = platform::stamp_of(dir);
  if (!stamp) {
    entry.failure = "cannot find the file system of " + dir;
  } else {
    for (std::size_t i = 0; i < systems_.size() && entry.system == SIZE_MAX; ++i)
      if (systems_[i].device == stamp->device) entry.system = i;
    if (entry.system == SIZE_MAX) {
      entry.system = systems_.size();
      systems_.push_back(FileSystem{stamp->device, dir, ""});
    }
  }
  entries_.push_back(std::move(entry));
  return entries_.size() - 1;
}

void FileSystemFlush::flush() {
  for (FileSystem& fs : systems_) {
    try {
      platform::sync_file_system(fs.dir);
      fs.failure.clear();
    } catch (const platform::IoError& e) {
      fs.failure = e.what();
    }
  }
  flushed_ = true;
}

const std::string& FileSystemFlush::failure(Ticket ticket) const {
  const Entry& entry = entries_.at(ticket);
  // Comes before the flushed_ test, so a directory not found gives its own reason even before
  // flush().
  if (entry.system == SIZE_MAX) return entry.failure;
  if (!flushed_) return kNotFlushed;
  return systems_[entry.system].failure;
}

}  // namespace ondrix::exchange
