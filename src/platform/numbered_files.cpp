#include "platform/numbered_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_path.h"

namespace ondrix::platform {

std::optional<std::uint32_t> parse_numbered_name(std::string_view name, std::string_view ext) {
  if (name.size() <= ext.size()) return std::nullopt;
  std::string_view digits = name.substr(0, name.size() - ext.size());
  if (!same_name_ignoring_case(name.substr(digits.size()), ext)) return std::nullopt;
  if (digits.empty() || digits.size() > 10 || digits.front() == '0') return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

NumberedFiles::NumberedFiles(std::string posix_dir, std::string extension)
    : dir_(std::move(posix_dir)), ext_(std::move(extension)) {
  if (dir_.empty()) dir_ = "./";
  if (dir_.back() != '/') dir_ += '/';
  DIR* d = ::opendir(dir_.c_str());
  if (d == nullptr) {
    error_ = "cannot read directory " + dir_ + ": " + std::strerror(errno);
    return;
  }
  int dfd = ::dirfd(d);
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    auto n = parse_numbered_name(e->d_name, ext_);
    if (!n) continue;
    bool regular = e->d_type == DT_REG;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }
    if (!regular) {
      auto other = others_.find(*n);
      if (other == others_.end() || std::string_view(e->d_name) < std::string_view(other->second))
        others_[*n] = e->d_name;
      continue;
    }
    // Two case variants of one number: keep the one that sorts first, as path resolution does.
    auto it = files_.find(*n);
    if (it == files_.end() || std::string_view(e->d_name) < std::string_view(it->second))
      files_[*n] = e->d_name;
  }
  ::closedir(d);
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
