/*
 * Cuts a fuzz input into parts and moves bytes between memory and a scratch directory. The parts
 * are views into the input, which must outlive them. A failed write throws, while a file that
 * cannot be opened reads as empty.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ondrix::fuzz {

std::vector<std::span<const std::uint8_t>> split_input(std::span<const std::uint8_t> data,
                                                      std::size_t max_parts) {
  std::vector<std::span<const std::uint8_t>> parts;
  const std::string_view all(reinterpret_cast<const char*>(data.data()), data.size());
  std::size_t from = 0;
  // One place is kept for the last part: with 2, "a%%%%b%%%%c" gives "a" and "b%%%%c"; with 0 it
  // gives three parts.
  while (max_parts == 0 || parts.size() + 1 < max_parts) {
    const std::size_t at = all.find(kSeparator, from);
    if (at == std::string_view::npos) break;
    parts.push_back(data.subspan(from, at - from));
    from = at + kSeparator.size();
  }
  // Added even when empty, so parts[0] exists for any input.
  parts.push_back(data.subspan(from));
  return parts;
}

Bytes join_parts(const std::vector<Bytes>& parts) {
  Bytes out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out.insert(out.end(), kSeparator.begin(), kSeparator.end());
    out.insert(out.end(), parts[i].begin(), parts[i].end());
  }
  return out;
}

Scratch::Scratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ondrix-fuzz-XXXXXX";
  // mkdtemp replaces the X's in place, so afterwards the pattern holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
  path_ = pattern;
}

Scratch::~Scratch() {
  // With an error code a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void Scratch::clear() const {
  for (const auto& entry : std::filesystem::directory_iterator(path_)) std::filesystem::remove_all(entry.path());
}

void Scratch::mkdir(const std::string& relative) const { std::filesystem::create_directories(*this / relative); }

void write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes read_file(const std::string& path, bool* exists) {
  std::ifstream in(path, std::ios::binary);
  // Taken before the early return, since a missing file and an empty one both give no bytes.
  if (exists != nullptr) *exists = static_cast<bool>(in);
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
  // Directory iteration has no fixed order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ondrix::fuzz
