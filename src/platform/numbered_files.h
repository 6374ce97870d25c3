#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ondrix::platform {

// The numbered files "N<ext>" of one directory (N in decimal without leading
// zeros, the extension matched case-insensitively, regular files only),
// listed once so that a run can ask "is N present?" thousands of times
// without rescanning a directory of 100,000 entries. Held as a sorted vector
// of numbers (4 bytes and a bit each) plus the few names that are not the
// plain lower-case "N<ext>", so that the memory of a run stays flat however
// many files wait.
class NumberedFiles {
 public:
  // Lists `posix_dir`; a directory that cannot be read, or fails part-way,
  // gives an empty list and listed() == false with error() telling why.
  NumberedFiles(std::string posix_dir, std::string extension);

  bool listed() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& directory() const { return dir_; }

  bool present(std::uint32_t n) const { return slot_of(n) != kNone; }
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
  std::string error_;
  std::string plain_ext_;  // ext_ in lower case
  // Ascending; an entry removed by the run stays until compacted, marked in
  // removed_, so that erasing ascending numbers costs no shifting each time.
  std::vector<std::uint32_t> numbers_;
  std::vector<bool> removed_;
  std::size_t removed_count_ = 0;
  // The numbers whose name on disk is not plain_name(n), ascending.
  std::vector<std::pair<std::uint32_t, std::string>> odd_names_;
  // Numbered names that are no regular file: rare, by number.
  std::map<std::uint32_t, std::string> others_;

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t slot_of(std::uint32_t n) const;  // index into numbers_ of a present n
  std::string plain_name(std::uint32_t n) const { return std::to_string(n) + plain_ext_; }
  void compact();
};

// Parses "123.msg"-style names: digits without a leading zero, then `ext`
// (case-insensitive). Numbers above 2^32-1 are not numbered files.
std::optional<std::uint32_t> parse_numbered_name(std::string_view name, std::string_view ext);

}  // namespace ondrix::platform
