/*
 * Takes the sysop name and zone from the first three lines of a text or file; both entry points
 * share from_lines, so the same lines give the same values.
 */
#include "config/config_values.h"

#include "platform/dos_text.h"

namespace ondrix::config {

namespace {

ConfigValues from_lines(const std::vector<std::string>& lines) {
  ConfigValues values;
  if (lines.size() >= 2) values.sysop_name = lines[1];
  // 254 characters and the colon make 255, the most a DOS short string holds.
  if (lines.size() >= 3 && !lines[2].empty()) values.zone = lines[2].substr(0, 254) + ":";
  return values;
}

}  // namespace

ConfigValues parse_config(std::string_view text) { return from_lines(platform::split_dos_lines(text, 3)); }

ConfigValues read_config_file(const std::string& path) { return from_lines(platform::read_dos_lines(path, 3)); }

}  // namespace ondrix::config
