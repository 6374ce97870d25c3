#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::config {

// The two system-wide values of ONDRIX.CFG.
struct ConfigValues {
  std::string sysop_name;  // line 2
  std::string zone;        // line 3 followed by ":", or empty
};

// Reads ONDRIX.CFG text: lines end at CR LF (a lone CR or LF also ends one),
// a 0x1A byte ends the text, only the first 255 characters of a line count.
// Line 1 is skipped, line 2 is the sysop's name, line 3 the zone.
ConfigValues parse_config(std::string_view text);

// Reads the file at `path`; throws platform::IoError when it cannot be read.
ConfigValues read_config_file(const std::string& path);

}  // namespace ondrix::config
