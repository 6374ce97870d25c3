#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/numbered_files.h"

namespace ondrix::exchange {

// One forum's FidoNet directory of N.MSG files, listed once per run.
class FidoDirectory {
 public:
  // `posix_dir` ends with '/' or is made to.
  explicit FidoDirectory(std::string posix_dir);

  bool listed() const { return files_.listed(); }
  const std::string& error() const { return files_.error(); }
  const std::string& path() const { return files_.directory(); }

  // Import: every numbered file from 2 up that is present, ascending.
  std::vector<std::uint32_t> import_numbers() const;
  std::string path_of(std::uint32_t n) const { return files_.path_of(n); }
  void note_erased(std::uint32_t n) { files_.note_removed(n); }

  // Export: the lowest number above every numbered file present and above
  // the highwater that tossers keep in 1.MSG (its reply link word), at least
  // 2. Throws platform::IoError when 1.MSG is present but cannot be read.
  std::uint32_t next_export_number() const;
  // Writes the complete file as the first number from `from` up that is not
  // taken, never replacing one that appeared meanwhile, and returns that
  // number. Throws platform::IoError when it cannot.
  std::uint32_t write_new(std::uint64_t from, std::span<const std::uint8_t> bytes);

  static std::string export_name(std::uint32_t n) { return std::to_string(n) + ".msg"; }

 private:
  platform::NumberedFiles files_;
};

}  // namespace ondrix::exchange
