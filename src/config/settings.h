#pragma once
#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "config/fido_address.h"
#include "platform/ascii.h"
#include "platform/result.h"

namespace ondrix::config {

// AreaNames in any case of their letters are one forum's: SET proper-cases
// what the sysop typed, as the board's editor does.
struct AreaNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      const auto x = static_cast<unsigned char>(platform::ascii::to_upper(a[i]));
      const auto y = static_cast<unsigned char>(platform::ascii::to_upper(b[i]));
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};

using ForumAddresses = std::map<std::string, FidoAddress, AreaNameLess>;

// The Linux-side settings that ONDRIX.CFG and ONDRIX.DAT cannot hold. The
// defaults are the behaviour without a settings file.
struct SettingsFile {
  std::string path;                      // the file read; empty when there was none
  std::map<char, std::string> drives;    // 'C' -> "/srv/bbs/c"
  bool msgid = false, chrs = false, tzutc = false;
  int msgid_line = 0;                    // where msgid = true was set, for later checks
  bool charsets = true;
  bool dupes = false;
  std::size_t dupe_history = 20000;
  // How long a .msg must stand unchanged before it is taken where no read
  // lease can be had (ondrix runs as another user than the tosser).
  int settle_seconds = 5;
  std::string log_file;
  ForumAddresses forum_address;                          // by AreaName, any case
  std::map<std::string, int, AreaNameLess> forum_lines;  // where each [forum.NAME] begins
};

inline constexpr std::string_view kSettingsName = "ondrix.toml";
inline constexpr std::string_view kSettingsVariable = "ONDRIX_SETTINGS";

// The settings file: the one ONDRIX_SETTINGS names (`named`, when not
// empty), else ondrix.toml in the current directory or along `path_list`,
// any case of the name. Empty when there is none.
std::string find_settings(std::string_view named, std::string_view path_list);

// Reads and checks the whole file; any unknown section or key, or a value
// of the wrong kind or form, is an error: "<file>:<line>: <what>", or
// "<file>: <what>" for a file that cannot be read.
Result<SettingsFile> load_settings(const std::string& path);

// Parses settings text; `shown_name` is used in the error messages.
Result<SettingsFile> parse_settings(std::string_view text, const std::string& shown_name);

}  // namespace ondrix::config
