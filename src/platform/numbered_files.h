#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/number_set.h"
#include "platform/result.h"

namespace ondrix::platform {

// The numbered files "N<ext>" of one directory (N in decimal without leading
// zeros, the extension matched case-insensitively, regular files only),
// listed once so that a run can ask "is N present?" thousands of times
// without rescanning a directory of 100,000 entries. Held as sets of numbers
// (about a bit each when they run densely; see NumberSet) for the names in
// plain lower case and in upper case, plus the few names in mixed case, so
// that the memory of a run stays flat however many files wait.
class NumberedFiles {
 public:
  // Lists `posix_dir`; a directory that cannot be read, or fails part-way,
  // gives an empty list, and listed() says why.
  NumberedFiles(std::string posix_dir, std::string extension);

  const Result<void>& listed() const { return listed_; }
  const std::string& directory() const { return dir_; }

  bool present(std::uint32_t n) const { return numbers_.contains(n); }
  // The file's name on disk ("7.msg" or "7.MSG"), empty when not present.
  std::string name_of(std::uint32_t n) const;
  std::string path_of(std::uint32_t n) const;  // directory + name on disk
  std::optional<std::uint32_t> highest() const;
  std::vector<std::uint32_t> numbers() const;  // ascending
  // The lowest number present at or above `n`, for a walk that needs no copy.
  std::optional<std::uint32_t> next_from(std::uint32_t n) const;
  std::size_t count_from(std::uint32_t n) const;  // how many are present at or above `n`

  // Numbered names that are no regular file (links, FIFOs, devices,
  // directories; a link is not followed), ascending, and their paths.
  std::vector<std::uint32_t> other_numbers() const;
  std::string path_of_other(std::uint32_t n) const;
  bool other_present(std::uint32_t n) const { return others_.count(n) != 0; }

  // Keep the listing in step with what the run itself did.
  void note_added(std::uint32_t n, std::string name);
  void note_removed(std::uint32_t n);

 private:
  std::string dir_;
  std::string ext_;
  Result<void> listed_;
  std::string plain_ext_;  // ext_ in lower case
  std::string upper_ext_;  // ext_ in upper case
  NumberSet numbers_;      // every regular numbered file
  NumberSet upper_;        // those whose name on disk is upper_name(n)
  // The numbers whose name on disk is in neither case, ascending.
  std::vector<std::pair<std::uint32_t, std::string>> odd_names_;
  // Numbered names that are no regular file: rare, by number.
  std::map<std::uint32_t, std::string> others_;

  std::string plain_name(std::uint32_t n) const { return std::to_string(n) + plain_ext_; }
  std::string upper_name(std::uint32_t n) const { return std::to_string(n) + upper_ext_; }
  void drop_odd_name(std::uint32_t n);
};

// Parses "123.msg"-style names: digits without a leading zero, then `ext`
// (case-insensitive). Numbers above 2^32-1 are not numbered files.
std::optional<std::uint32_t> parse_numbered_name(std::string_view name, std::string_view ext);

}  // namespace ondrix::platform
