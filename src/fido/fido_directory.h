#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/numbered_files.h"
#include "platform/atomic_file.h"

namespace ondrix::exchange {

// One forum's FidoNet directory of N.MSG files, listed once per run.
class FidoDirectory {
 public:
  // `posix_dir` ends with '/' or is made to.
  explicit FidoDirectory(std::string posix_dir);

  // The listing, or why there is none (the directory could not be read).
  const Result<void>& listed() const { return files_.listed(); }
  const std::string& path() const { return files_.directory(); }

  // Import: every numbered file from 2 up that is present, ascending.
  std::vector<std::uint32_t> import_numbers() const;
  // The same one at a time, without a copy of the list: the first from `n`
  // up (at least 2), and how many there are.
  std::optional<std::uint32_t> next_import(std::uint32_t n) const { return files_.next_from(std::max(n, 2u)); }
  std::size_t import_count() const { return files_.count_from(2); }
  std::uint32_t import_last() const {
    const std::uint32_t top = files_.highest().value_or(0);
    return top >= 2 ? top : 0;
  }
  std::string path_of(std::uint32_t n) const { return files_.path_of(n); }
  // Numbered names that are no regular file, reported and left alone.
  std::vector<std::uint32_t> other_numbers() const {
    std::vector<std::uint32_t> numbers = files_.other_numbers();
    numbers.erase(numbers.begin(), std::lower_bound(numbers.begin(), numbers.end(), 2u));
    return numbers;
  }
  std::string path_of_other(std::uint32_t n) const { return files_.path_of_other(n); }
  void note_erased(std::uint32_t n) { files_.note_removed(n); }

  // Export: the lowest number above every numbered file present and above
  // the highwater that tossers keep in 1.MSG (its reply link word), at least
  // 2. Throws platform::IoError when 1.MSG is present but cannot be read.
  std::uint32_t next_export_number() const;
  // The highwater word of 1.MSG, when it is there and long enough.
  // Throws platform::IoError when 1.MSG cannot be read.
  std::optional<std::uint16_t> highwater() const;
  // Links the complete `file` as the first number from `from` up that is not
  // taken, never replacing one that appeared meanwhile, and returns that
  // number; `before_link` hears each number just before it is tried. Throws
  // platform::IoError when it cannot.
  std::uint32_t link_new(std::uint64_t from, platform::PendingFile& file,
                         const std::function<void(std::uint32_t)>& before_link);
  // The number link_new() would try first from `from` up, as far as the
  // listing knows. Throws platform::IoError when none is left.
  std::uint32_t first_free(std::uint64_t from) const;

  static std::string export_name(std::uint32_t n) { return std::to_string(n) + ".msg"; }

 private:
  platform::NumberedFiles files_;
};

}  // namespace ondrix::exchange
