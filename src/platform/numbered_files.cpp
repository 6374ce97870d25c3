#include "platform/numbered_files.h"

#include <algorithm>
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

namespace {

bool by_number(const std::pair<std::uint32_t, std::string>& a, std::uint32_t n) { return a.first < n; }

}  // namespace

NumberedFiles::NumberedFiles(std::string posix_dir, std::string extension)
    : dir_(std::move(posix_dir)), ext_(std::move(extension)) {
  if (dir_.empty()) dir_ = "./";
  if (dir_.back() != '/') dir_ += '/';
  for (char c : ext_) plain_ext_ += ascii::to_lower(c);
  try {
    for_each_entry(dir_, [this](const DirectoryEntry& e) {
      auto n = parse_numbered_name(e.name(), ext_);
      if (!n) return;
      if (!e.is_regular_file_itself()) {
        auto other = others_.find(*n);
        if (other == others_.end() || e.name() < std::string_view(other->second)) others_[*n] = std::string(e.name());
        return;
      }
      numbers_.push_back(*n);
      // The digits are n's own, so only the extension's case can differ.
      if (e.name().substr(e.name().size() - ext_.size()) != plain_ext_) odd_names_.emplace_back(*n, e.name());
    });
  } catch (const IoError& e) {
    error_ = e.what();
    numbers_.clear();  // half a list is no list
    odd_names_.clear();
    others_.clear();
  }
  std::sort(numbers_.begin(), numbers_.end());
  numbers_.erase(std::unique(numbers_.begin(), numbers_.end()), numbers_.end());
  numbers_.shrink_to_fit();
  removed_.assign(numbers_.size(), false);
  // Two case variants of one number: keep the one that sorts first, as path
  // resolution does. The plain lower-case name sorts after every other
  // variant, so the first odd name of a number is the one kept.
  std::sort(odd_names_.begin(), odd_names_.end());
  odd_names_.erase(std::unique(odd_names_.begin(), odd_names_.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                   odd_names_.end());
}

std::size_t NumberedFiles::slot_of(std::uint32_t n) const {
  auto it = std::lower_bound(numbers_.begin(), numbers_.end(), n);
  if (it == numbers_.end() || *it != n) return kNone;
  const auto slot = static_cast<std::size_t>(it - numbers_.begin());
  return removed_[slot] ? kNone : slot;
}

std::string NumberedFiles::name_of(std::uint32_t n) const {
  if (slot_of(n) == kNone) return std::string();
  auto odd = std::lower_bound(odd_names_.begin(), odd_names_.end(), n, by_number);
  return odd != odd_names_.end() && odd->first == n ? odd->second : plain_name(n);
}

std::string NumberedFiles::path_of(std::uint32_t n) const {
  std::string name = name_of(n);
  return name.empty() ? name : dir_ + name;
}

std::optional<std::uint32_t> NumberedFiles::highest() const {
  for (std::size_t i = numbers_.size(); i-- > 0;)
    if (!removed_[i]) return numbers_[i];
  return std::nullopt;
}

std::vector<std::uint32_t> NumberedFiles::numbers() const {
  std::vector<std::uint32_t> out;
  out.reserve(numbers_.size() - removed_count_);
  for (std::size_t i = 0; i < numbers_.size(); ++i)
    if (!removed_[i]) out.push_back(numbers_[i]);
  return out;
}

std::vector<std::uint32_t> NumberedFiles::other_numbers() const {
  std::vector<std::uint32_t> out;
  for (const auto& [n, name] : others_)
    if (!present(n)) out.push_back(n);
  return out;
}

std::string NumberedFiles::path_of_other(std::uint32_t n) const {
  auto it = others_.find(n);
  return it == others_.end() ? std::string() : dir_ + it->second;
}

std::optional<std::uint32_t> NumberedFiles::next_from(std::uint32_t n) const {
  for (auto it = std::lower_bound(numbers_.begin(), numbers_.end(), n); it != numbers_.end(); ++it)
    if (!removed_[static_cast<std::size_t>(it - numbers_.begin())]) return *it;
  return std::nullopt;
}

std::size_t NumberedFiles::count_from(std::uint32_t n) const {
  std::size_t count = 0;
  for (auto i = static_cast<std::size_t>(std::lower_bound(numbers_.begin(), numbers_.end(), n) - numbers_.begin());
       i < numbers_.size(); ++i)
    if (!removed_[i]) ++count;
  return count;
}

void NumberedFiles::note_added(std::uint32_t n, std::string name) {
  auto it = std::lower_bound(numbers_.begin(), numbers_.end(), n);
  const auto slot = static_cast<std::size_t>(it - numbers_.begin());
  if (it != numbers_.end() && *it == n) {
    if (removed_[slot]) {
      removed_[slot] = false;
      --removed_count_;
    }
  } else {
    numbers_.insert(it, n);  // the export adds at the top: no shifting then
    removed_.insert(removed_.begin() + static_cast<std::ptrdiff_t>(slot), false);
  }
  auto odd = std::lower_bound(odd_names_.begin(), odd_names_.end(), n, by_number);
  const bool has_odd = odd != odd_names_.end() && odd->first == n;
  if (name == plain_name(n)) {
    if (has_odd) odd_names_.erase(odd);
  } else if (has_odd) {
    odd->second = std::move(name);
  } else {
    odd_names_.emplace(odd, n, std::move(name));
  }
}

void NumberedFiles::note_removed(std::uint32_t n) {
  const std::size_t slot = slot_of(n);
  if (slot == kNone) return;
  removed_[slot] = true;
  ++removed_count_;
  auto odd = std::lower_bound(odd_names_.begin(), odd_names_.end(), n, by_number);
  if (odd != odd_names_.end() && odd->first == n) odd_names_.erase(odd);
  if (removed_count_ > 64 && removed_count_ * 2 > numbers_.size()) compact();
}

void NumberedFiles::compact() {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < numbers_.size(); ++i)
    if (!removed_[i]) numbers_[kept++] = numbers_[i];
  numbers_.resize(kept);
  removed_.assign(kept, false);
  removed_count_ = 0;
}

}  // namespace ondrix::platform
