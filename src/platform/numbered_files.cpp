/*
 * Lists a directory once, then answers from memory which numbered files it has and how their names
 * are spelled. The constructor splits matching entries into regular files and others. Each regular
 * number goes into numbers_; upper_ or odd_names_ records its spelling, and a number in neither
 * has the plain lower-case name. name_of() rebuilds names from these, so a number may be in only
 * one of the two, which note_added() and note_removed() preserve as files come and go.
 */
#include "platform/numbered_files.h"

#include <algorithm>
#include <charconv>

#include "platform/ascii.h"
#include "platform/directory.h"
#include "platform/io_error.h"

namespace ondrix::platform {

std::optional<std::uint32_t> parse_numbered_name(std::string_view name, std::string_view ext) {
  // Refuses a bare extension and keeps the subtraction below from wrapping.
  if (name.size() <= ext.size()) return std::nullopt;
  std::string_view digits = name.substr(0, name.size() - ext.size());
  if (!ascii::equal_ignoring_case(name.substr(digits.size()), ext)) return std::nullopt;
  // This refuses "0" as well as "007", so the numbers start at 1.
  if (digits.empty() || digits.front() == '0') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first non-digit, so "12a" fails the end check, while 4294967296 fails
  // with an out-of-range error.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

namespace {

bool by_number(const std::pair<std::uint32_t, std::string>& a, std::uint32_t n) { return a.first < n; }

}  // namespace

NumberedFiles::NumberedFiles(std::string posix_dir, std::string extension)
    : dir_(std::move(posix_dir)), ext_(std::move(extension)) {
  if (dir_.empty()) dir_ = "./";
  // With the slash in place, paths are made by plain joining: "in" becomes "in/", then "in/7.msg".
  if (dir_.back() != '/') dir_ += '/';
  for (char c : ext_) {
    plain_ext_ += ascii::to_lower(c);
    upper_ext_ += ascii::to_upper(c);
  }
  try {
    for_each_entry(dir_, [this](const DirectoryEntry& e) {
      auto n = parse_numbered_name(e.name(), ext_);
      if (!n) return;
      if (!e.is_regular_file_itself()) {
        auto other = others_.find(*n);
        // Of several case variants the one lowest in byte order stays, whatever order the
        // directory lists them in.
        if (other == others_.end() || e.name() < std::string_view(other->second)) others_[*n] = std::string(e.name());
        return;
      }
      numbers_.insert(*n);
      // The digits are n's own, so only the extension's case can differ.
      const std::string_view ext = e.name().substr(e.name().size() - ext_.size());
      // Nothing more to record: name_of() falls back to the plain name.
      if (ext == plain_ext_) return;
      if (ext == upper_ext_)
        upper_.insert(*n);
      else
        odd_names_.emplace_back(*n, e.name());
    });
  } catch (const IoError& e) {
    // Only an IoError becomes a result; any other exception leaves the constructor.
    listed_ = fail(e.what());
    numbers_.clear();  // half a list is no list
    upper_.clear();
    odd_names_.clear();
    others_.clear();
  }
  // Two case variants of one number: keep the one that sorts first, as path
  // resolution does. Upper case sorts before every other variant and plain
  // lower case after every other, so the first odd name of a number is the
  // one kept unless the upper-case name is there too.
  std::sort(odd_names_.begin(), odd_names_.end());
  // Pairs sort by number, then name, so unique keeps the lowest name: "7.Msg" wins over "7.mSG".
  odd_names_.erase(std::unique(odd_names_.begin(), odd_names_.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                   odd_names_.end());
  odd_names_.erase(std::remove_if(odd_names_.begin(), odd_names_.end(),
                                  [this](const auto& odd) { return upper_.contains(odd.first); }),
                   odd_names_.end());
  odd_names_.shrink_to_fit();
}

std::string NumberedFiles::name_of(std::uint32_t n) const {
  if (!numbers_.contains(n)) return std::string();
  if (upper_.contains(n)) return upper_name(n);
  auto odd = std::lower_bound(odd_names_.begin(), odd_names_.end(), n, by_number);
  return odd != odd_names_.end() && odd->first == n ? odd->second : plain_name(n);
}

std::string NumberedFiles::path_of(std::uint32_t n) const {
  std::string name = name_of(n);
  return name.empty() ? name : dir_ + name;
}

std::optional<std::uint32_t> NumberedFiles::highest() const { return numbers_.highest(); }

std::vector<std::uint32_t> NumberedFiles::numbers() const { return numbers_.to_vector(); }

// A number that also has a regular file is left out here, though other_present() and
// path_of_other() still answer for it.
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

std::optional<std::uint32_t> NumberedFiles::next_from(std::uint32_t n) const { return numbers_.next_from(n); }

std::size_t NumberedFiles::count_from(std::uint32_t n) const { return numbers_.count_from(n); }

void NumberedFiles::drop_odd_name(std::uint32_t n) {
  auto odd = std::lower_bound(odd_names_.begin(), odd_names_.end(), n, by_number);
  if (odd != odd_names_.end() && odd->first == n) odd_names_.erase(odd);
}

// The new name replaces whatever spelling was recorded, so each branch clears the records it
// doesn't use. If the extension has no letters, both names are equal and the plain branch takes
// it, as in the constructor.
void NumberedFiles::note_added(std::uint32_t n, std::string name) {
  numbers_.insert(n);
  if (name == plain_name(n)) {
    upper_.erase(n);
    drop_odd_name(n);
  } else if (name == upper_name(n)) {
    upper_.insert(n);
    drop_odd_name(n);
  } else {
    upper_.erase(n);
    auto odd = std::lower_bound(odd_names_.begin(), odd_names_.end(), n, by_number);
    if (odd != odd_names_.end() && odd->first == n)
      odd->second = std::move(name);
    else
      odd_names_.emplace(odd, n, std::move(name));
  }
}

void NumberedFiles::note_removed(std::uint32_t n) {
  // Spellings are recorded only for numbers in numbers_, so an unknown number has nothing else to
  // clear. Entries in others_ stay.
  if (!numbers_.erase(n)) return;
  upper_.erase(n);
  drop_odd_name(n);
}

}  // namespace ondrix::platform
