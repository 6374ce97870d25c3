#include "config/config_values.h"

#include <cstdint>

#include "platform/file.h"

namespace ondrix::config {

ConfigValues parse_config(std::string_view text) {
  if (auto eof = text.find('\x1A'); eof != std::string_view::npos) text = text.substr(0, eof);
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size() && lines.size() < 3) {
    std::size_t end = text.find_first_of("\r\n", pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    lines.emplace_back(line.substr(0, 255));
    if (end == std::string_view::npos) break;
    pos = end + 1;
    if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  ConfigValues values;
  if (lines.size() >= 2) values.sysop_name = lines[1];
  if (lines.size() >= 3 && !lines[2].empty()) values.zone = lines[2].substr(0, 254) + ":";
  return values;
}

ConfigValues read_config_file(const std::string& path) {
  platform::File file(path, platform::File::Mode::ReadOnly);
  // Keep only what can count (the first 255 characters of each of the first
  // three lines), so a huge first line neither fills memory nor hides line 2.
  std::string kept;
  std::size_t line_length = 0;
  int line_ends = 0;
  std::uint8_t chunk[4096];
  std::uint64_t offset = 0;
  for (;;) {
    std::size_t n = file.read_at(offset, chunk);
    if (n == 0) break;
    offset += n;
    for (std::size_t i = 0; i < n; ++i) {
      const char c = static_cast<char>(chunk[i]);
      if (c == '\x1A') return parse_config(kept);
      if (c == '\r' || c == '\n') {
        const bool second_half = c == '\n' && !kept.empty() && kept.back() == '\r' && line_length == 0;
        kept += c;
        line_length = 0;
        if (!second_half && ++line_ends == 3) return parse_config(kept);
        continue;
      }
      if (line_length++ < 255) kept += c;
    }
  }
  return parse_config(kept);
}

}  // namespace ondrix::config
