#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace ondrix::platform {

// One entry of a directory being listed ("." and ".." are never given).
class DirectoryEntry {
 public:
  DirectoryEntry(int dir_fd, const char* name, unsigned char type) : dir_fd_(dir_fd), name_(name), type_(type) {}
  std::string_view name() const { return name_; }
  // A regular file, links followed; asks the file system only when the
  // listing does not tell.
  bool is_regular_file() const;
  // A regular file under this very name: a link to one is not.
  bool is_regular_file_itself() const;

 private:
  int dir_fd_;
  const char* name_;
  unsigned char type_;
};

// Calls `each` for every entry of `dir` (an entry is valid during its call
// only). Throws IoError when the directory cannot be opened or a read fails
// part-way, so no caller works on half a list.
void for_each_entry(const std::string& dir, const std::function<void(const DirectoryEntry&)>& each);

enum class EntryKind { Any, RegularFile };

// Finds `name` in directory `dir` ignoring ASCII case: the exact name when it
// exists, otherwise the case variant that sorts first byte by byte (so
// upper-case DOS names come before mixed and lower case); with RegularFile
// only regular files count, so a directory spelt exactly like the name does
// not hide a file spelt otherwise. Empty when none, or when `dir` cannot be
// opened; throws IoError when it fails part-way.
std::string match_in_directory(const std::string& dir, std::string_view name, EntryKind kind = EntryKind::Any);

}  // namespace ondrix::platform
