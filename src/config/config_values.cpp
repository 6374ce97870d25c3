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
  std::string text;
  std::uint8_t chunk[4096];
  std::uint64_t offset = 0;
  // Three lines of 255 characters are all that count; stop reading long before a huge file ends.
  while (text.size() < 64 * 1024) {
    std::size_t n = file.read_at(offset, chunk);
    if (n == 0) break;
    text.append(reinterpret_cast<const char*>(chunk), n);
    offset += n;
  }
  return parse_config(text);
}

}  // namespace ondrix::config
