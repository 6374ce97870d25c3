#include "platform/numbered_files.h"

#include <charconv>

#include "platform/ascii.h"
#include "platform/directory.h"
#include "platform/io_error.h"

namespace ondrix::platform {

std::optional<std::uint32_t> parse_numbered_name(std::string_view name, std::string_view ext) {
  if (name.size() <= ext.size()) return std::nullopt;
  std::string_view digits = name.substr(0, name.size() - ext.size());
  if (!ascii::equal_ignoring_case(name.substr(digits.size()), ext)) return std::nullopt;
  if (digits.empty() || digits.front() == '0') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

NumberedFiles::NumberedFiles(std::string posix_dir, std::string extension)
    : dir_(std::move(posix_dir)), ext_(std::move(extension)) {
  if (dir_.empty()) dir_ = "./";
  if (dir_.back() != '/') dir_ += '/';
  try {
    for_each_entry(dir_, [this](const DirectoryEntry& e) {
      auto n = parse_numbered_name(e.name(), ext_);
      if (!n) return;
      if (!e.is_regular_file_itself()) {
        auto other = others_.find(*n);
        if (other == others_.end() || e.name() < std::string_view(other->second)) others_[*n] = std::string(e.name());
        return;
      }
      // Two case variants of one number: keep the one that sorts first, as path resolution does.
      auto it = files_.find(*n);
      if (it == files_.end() || e.name() < std::string_view(it->second)) files_[*n] = std::string(e.name());
    });
  } catch (const IoError& e) {
    error_ = e.what();
    files_.clear();  // half a list is no list
    others_.clear();
  }
}

std::string NumberedFiles::name_of(std::uint32_t n) const {
  auto it = files_.find(n);
  return it == files_.end() ? std::string() : it->second;
}

std::string NumberedFiles::path_of(std::uint32_t n) const {
  auto it = files_.find(n);
  return it == files_.end() ? std::string() : dir_ + it->second;
}

std::optional<std::uint32_t> NumberedFiles::highest() const {
  if (files_.empty()) return std::nullopt;
  return files_.rbegin()->first;
}

std::vector<std::uint32_t> NumberedFiles::numbers() const {
  std::vector<std::uint32_t> out;
  out.reserve(files_.size());
  for (const auto& [n, name] : files_) out.push_back(n);
  return out;
}

std::vector<std::uint32_t> NumberedFiles::other_numbers() const {
  std::vector<std::uint32_t> out;
  for (const auto& [n, name] : others_)
    if (files_.count(n) == 0) out.push_back(n);
  return out;
}

std::string NumberedFiles::path_of_other(std::uint32_t n) const {
  auto it = others_.find(n);
  return it == others_.end() ? std::string() : dir_ + it->second;
}

void NumberedFiles::note_added(std::uint32_t n, std::string name) { files_[n] = std::move(name); }

void NumberedFiles::note_removed(std::uint32_t n) { files_.erase(n); }

}  // namespace ondrix::platform
