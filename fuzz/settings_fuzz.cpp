// ondrix.toml as start-up reads it: the file read agrees with its text
// parsed whole, what is accepted is within its bounds, a refusal is one
// printable line that names the file and line, and the memory taken is
// bounded by the size of the file.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "alloc_meter.h"
#include "config/settings.h"
#include "fuzz_support.h"

namespace {

using namespace ondrix;
using namespace ondrix::fuzz;

bool same(const config::SettingsFile& a, const config::SettingsFile& b) {
  return a.drives == b.drives && a.msgid == b.msgid && a.chrs == b.chrs && a.tzutc == b.tzutc &&
         a.msgid_line == b.msgid_line && a.charsets == b.charsets && a.dupes == b.dupes &&
         a.dupe_history == b.dupe_history && a.log_file == b.log_file && a.forum_address == b.forum_address;
}

// "<name>:<line>: <what>", all on one line of printable bytes: it goes to
// standard error and the log as it is.
bool well_formed_error(const std::string& error, const std::string& name) {
  if (!error.starts_with(name + ":")) return false;
  std::size_t at = name.size() + 1;
  const std::size_t digits = at;
  while (at < error.size() && std::isdigit(static_cast<unsigned char>(error[at]))) ++at;
  if (at == digits || error.compare(at, 2, ": ") != 0 || error.size() == at + 2) return false;
  for (char c : error)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  const std::string path = scratch / "ondrix.toml";
  write_file(path, std::span(data, size));
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const AllocationPeak peak;
  const Result<config::SettingsFile> parsed = config::parse_settings(text, path);
  FUZZ_CHECK(peak.bytes() <= 256 * size + (1 << 20));
  const Result<config::SettingsFile> read = config::load_settings(path);

  FUZZ_CHECK(read.ok() == parsed.ok());
  if (!read) {
    FUZZ_CHECK(read.error() == parsed.error());
    FUZZ_CHECK(well_formed_error(read.error(), path));
    return 0;
  }
  FUZZ_CHECK(read->path == path);
  FUZZ_CHECK(same(*read, *parsed));
  const config::SettingsFile& s = *read;
  for (const auto& [letter, dir] : s.drives) FUZZ_CHECK(letter >= 'A' && letter <= 'Z' && dir.starts_with('/'));
  FUZZ_CHECK(s.dupe_history >= 1 && s.dupe_history <= 10'000'000);
  FUZZ_CHECK(!s.msgid || s.msgid_line >= 1);
  for (const auto& [area, address] : s.forum_address) FUZZ_CHECK(config::FidoAddress::parse(address.to_string()) == address);
  return 0;
}
