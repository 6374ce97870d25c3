#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::platform {

// The numbered files "N<ext>" of one directory (N in decimal without leading
// zeros, the extension matched case-insensitively, regular files only),
// listed once so that a run can ask "is N present?" thousands of times
// without rescanning a directory of 100,000 entries.
class NumberedFiles {
 public:
  // Lists `posix_dir`; a directory that cannot be read, or fails part-way,
  // gives an empty list and listed() == false with error() telling why.
  NumberedFiles(std::string posix_dir, std::string extension);

  bool listed() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& directory() const { return dir_; }

  bool present(std::uint32_t n) const { return files_.count(n) != 0; }
  // The file's name on disk ("7.msg" or "7.MSG"), empty when not present.
  std::string name_of(std::uint32_t n) const;
  std::string path_of(std::uint32_t n) const;  // directory + name on disk
  std::optional<std::uint32_t> highest() const;
  std::vector<std::uint32_t> numbers() const;  // ascending

  // Numbered names that are no regular file (links, FIFOs, devices,
  // directories; a link is not followed), ascending, and their paths.
  std::vector<std::uint32_t> other_numbers() const;
  std::string path_of_other(std::uint32_t n) const;

  // Keep the listing in step with what the run itself did.
  void note_added(std::uint32_t n, std::string name);
  void note_removed(std::uint32_t n);

 private:
  std::string dir_;
  std::string ext_;
  std::string error_;
  std::map<std::uint32_t, std::string> files_;
  std::map<std::uint32_t, std::string> others_;
};

// Parses "123.msg"-style names: digits without a leading zero, then `ext`
// (case-insensitive). Numbers above 2^32-1 are not numbered files.
std::optional<std::uint32_t> parse_numbered_name(std::string_view name, std::string_view ext);

}  // namespace ondrix::platform
