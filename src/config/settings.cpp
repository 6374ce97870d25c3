/*
 * Turns a TOML settings file into a SettingsFile, or into one message that names the file and, for
 * a fault in its content, the line. load_settings() reads the bytes under a size limit and passes
 * them to parse_settings(), which hands each top-level section to its own reader. The readers fill
 * the shared SettingsFile and report to one Checker, leaving at the first complaint. Unknown
 * sections and keys are errors, so a misspelt name is not silently ignored.
 */
#include "config/settings.h"

#include <toml++/toml.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file.h"
#include "platform/file_search.h"

namespace ondrix::config {
namespace {

constexpr std::int64_t kLargestHistory = 10'000'000;
// A few lines for each of some thousand forums fit many times over.
constexpr std::uint64_t kLargestFile = 1u << 20;

// An error goes to standard error and the log as it is: a control byte the
// file held (quoted back by a message) is shown as \xNN, never sent raw.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Unsigned, because a plain char may be negative for bytes from 0x80 up; those pass unchanged,
    // which keeps UTF-8 text whole.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) {
      out += c;
      continue;
    }
    const char hex[] = "0123456789ABCDEF";
    // The two halves of the byte pick the digits: 0x1B gives 1 and B, shown as \x1B.
    out += {'\\', 'x', hex[b >> 4], hex[b & 0xF]};
  }
  return out;
}
// An hour: a writer that pauses longer is not waited for by any run.
constexpr std::int64_t kLongestSettle = 3600;

// The first complaint ends the check; its line leads the message.
class Checker {
 public:
  explicit Checker(const std::string& shown_name) : name_(shown_name) {}

  bool failed() const { return !error_.empty(); }
  const std::string& complaint() const { return error_; }

  void fail(const toml::source_region& at, const std::string& what) {
    // Later complaints are dropped, so the message stays that of the first fault met.
    if (failed()) return;
    error_ = name_ + ":" + std::to_string(at.begin.line) + ": " + printable(what);
  }

  // Only a real TOML boolean counts: 1 or a quoted "true" is a complaint. On failure `out` is left
  // alone.
  bool boolean(const toml::node& v, const toml::key& k, const std::string& section, bool& out) {
    if (auto b = v.value_exact<bool>()) {
      out = *b;
      return true;
    }
    fail(v.source(), std::string("\"").append(k.str()) + "\" in [" + section + "] must be true or false");
    return false;
  }

  // As strict as boolean(): a bare number is not turned into text.
  bool text(const toml::node& v, const toml::key& k, const std::string& section, std::string& out) {
    if (auto s = v.value_exact<std::string>()) {
      out = *s;
      return true;
    }
    fail(v.source(), std::string("\"").append(k.str()) + "\" in [" + section + "] must be a quoted text");
    return false;
  }

 private:
  std::string name_;
  std::string error_;
};

std::string quoted(std::string_view key) { return std::string("\"").append(key).append("\""); }

// A table that is only implied by a dotted header has no place of its own.
toml::source_region place_of(const toml::table& t) {
  if (t.source().begin.line != 0) return t.source();
  for (auto&& [k, v] : t) return k.source();
  return t.source();
}

void read_drives(const toml::table& t, Checker& c, SettingsFile& s) {
  for (auto&& [k, v] : t) {
    const std::string_view name = k.str();
    // A name that is not exactly one character becomes '\0', which the range test below rejects
    // together with digits and signs.
    const char letter = name.size() == 1 ? name[0] : '\0';
    // Drives are stored under the capital letter: 'c' - 'a' + 'A' is 'C'.
    const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    if (upper < 'A' || upper > 'Z') return c.fail(k.source(), "unknown key " + quoted(name) + " in [drives]: a drive is one letter");
    std::string dir;
    if (!c.text(v, k, "drives", dir)) return;
    // Emptiness is tested first, so dir[0] is looked at only when there is a character.
    if (dir.empty() || dir[0] != '/') return c.fail(v.source(), "drive " + std::string(1, upper) + " must be an absolute directory");
    s.drives[upper] = dir;
  }
}

void read_export(const toml::table& t, Checker& c, SettingsFile& s) {
  for (auto&& [k, v] : t) {
    if (k == "msgid") {
      if (!c.boolean(v, k, "export", s.msgid)) return;
      // Kept whether the value is true or false; it is set only when the key is in the file.
      s.msgid_line = static_cast<int>(v.source().begin.line);
    } else if (k == "chrs") {
      if (!c.boolean(v, k, "export", s.chrs)) return;
    } else if (k == "tzutc") {
      if (!c.boolean(v, k, "export", s.tzutc)) return;
    } else {
      return c.fail(k.source(), "unknown key " + quoted(k.str()) + " in [export]");
    }
  }
}

void read_import(const toml::table& t, Checker& c, SettingsFile& s) {
  for (auto&& [k, v] : t) {
    if (k == "charsets") {
      if (!c.boolean(v, k, "import", s.charsets)) return;
    } else if (k == "dupes") {
      if (!c.boolean(v, k, "import", s.dupes)) return;
    } else if (k == "dupe_history") {
      const auto n = v.value_exact<std::int64_t>();
      // `n` is empty when the value is not a TOML integer, such as 5.0 or "5". The range is
      // checked on the 64-bit value, before the cast.
      if (!n || *n < 1 || *n > kLargestHistory)
        return c.fail(v.source(), "\"dupe_history\" in [import] must be a whole number from 1 to " +
                                      std::to_string(kLargestHistory));
      s.dupe_history = static_cast<std::size_t>(*n);
    } else if (k == "settle_seconds") {
      const auto n = v.value_exact<std::int64_t>();
      // Unlike dupe_history, 0 is allowed here. The upper limit also makes the cast to int
      // lossless.
      if (!n || *n < 0 || *n > kLongestSettle)
        return c.fail(v.source(), "\"settle_seconds\" in [import] must be a whole number from 0 to " +
                                      std::to_string(kLongestSettle));
      s.settle_seconds = static_cast<int>(*n);
    } else {
      return c.fail(k.source(), "unknown key " + quoted(k.str()) + " in [import]");
    }
  }
}

void read_log(const toml::table& t, Checker& c, SettingsFile& s) {
  for (auto&& [k, v] : t) {
    if (k != "file") return c.fail(k.source(), "unknown key " + quoted(k.str()) + " in [log]");
    if (!c.text(v, k, "log", s.log_file)) return;
  }
}

void read_forums(const toml::table& t, Checker& c, SettingsFile& s) {
  for (auto&& [area, node] : t) {
    const std::string section = "forum." + std::string(area.str());
    const toml::table* forum = node.as_table();
    if (forum == nullptr) return c.fail(area.source(), quoted(area.str()) + " in [forum] must be a section [" + section + "]");
    const toml::source_region at = place_of(*forum);
    // TOML keys are case-sensitive, so [forum.Echo] and [forum.ECHO] both arrive here as separate
    // tables; the failed insert catches the second. A section without an address is entered too,
    // so it also counts as a use of the name.
    if (!s.forum_lines.emplace(std::string(area.str()), static_cast<int>(at.begin.line)).second)
      return c.fail(at, "[" + section + "] names the forum of [forum." + s.forum_lines.find(area.str())->first +
                            "] again: the case of a name does not count");
    for (auto&& [k, v] : *forum) {
      if (k != "address") return c.fail(k.source(), "unknown key " + quoted(k.str()) + " in [" + section + "]");
      std::string text;
      if (!c.text(v, k, section, text)) return;
      // The text is a valid string by now; this checks its form, and only an address that parsed
      // is stored.
      const auto address = FidoAddress::parse(text);
      if (!address)
        return c.fail(v.source(), "address " + quoted(text) + " in [" + section + "] is not zone:net/node[.point]");
      s.forum_address[std::string(area.str())] = *address;
    }
  }
}

}  // namespace

// A name given outright wins and is not looked for here; if there is no such file, load_settings()
// reports it. The path list is searched only when no name was given.
std::string find_settings(std::string_view named, std::string_view path_list) {
  if (!named.empty()) return std::string(named);
  return platform::find_file(kSettingsName, path_list);
}

Result<SettingsFile> parse_settings(std::string_view text, const std::string& shown_name) {
  toml::table root;
  try {
    // Syntax errors end here with the parser's own text, which may quote bytes of the file and so
    // goes through printable().
    root = toml::parse(text, shown_name);
  } catch (const toml::parse_error& e) {
    return fail(shown_name + ":" + std::to_string(e.source().begin.line) + ": " + printable(e.description()));
  }
  Checker c(shown_name);
  SettingsFile s;
  s.path = shown_name;
  // The table is walked in key order, not file order: with faults in both [log] and [drives], the
  // one in [drives] is reported even if it stands further down.
  for (auto&& [k, v] : root) {
    const toml::table* t = v.as_table();
    const bool known = k == "drives" || k == "export" || k == "import" || k == "log" || k == "forum";
    if (!known) {
      // The same stray name is called a section when it holds a table and a key otherwise, and the
      // line is chosen to match.
      c.fail(t != nullptr ? place_of(*t) : k.source(),
             t != nullptr ? "unknown section [" + std::string(k.str()) + "]" : "unknown key " + quoted(k.str()));
      break;
    }
    if (t == nullptr) {
      c.fail(k.source(), quoted(k.str()) + " must be a section [" + std::string(k.str()) + "]");
      break;
    }
    if (k == "drives") read_drives(*t, c, s);
    else if (k == "export") read_export(*t, c, s);
    else if (k == "import") read_import(*t, c, s);
    else if (k == "log") read_log(*t, c, s);
    else read_forums(*t, c, s);
    if (c.failed()) break;
  }
  // A partly filled `s` is dropped: the caller gets all settings or only the complaint.
  if (c.failed()) return fail(c.complaint());
  return s;
}

Result<SettingsFile> load_settings(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  // Both failures become messages that start with the path. An IoError without an error number is
  // told as EIO, since strerror(0) would describe success.
  try {
    bytes = platform::read_whole_file(path, kLargestFile, "a settings file", platform::Owner::Sysop);
  } catch (const platform::FileTooLarge& e) {
    // "over" is added when the reported size does not exceed the limit: a size of exactly 1048576
    // reads as "over 1048576 bytes", while a larger one is given as it is.
    return fail(path + ": is " + (e.size() > e.largest() ? "" : "over ") + std::to_string(e.size()) +
                " bytes, more than a settings file can be (" + std::to_string(e.largest()) + "); not read");
  } catch (const platform::IoError& e) {
    // Said as a settings error, with the exit code of one: the file is the sysop's to mend.
    return fail(path + ": cannot be read (" + std::strerror(e.error_number() != 0 ? e.error_number() : EIO) + ")");
  }
  // The length is passed along, so a zero byte in the file does not end the text early but reaches
  // the parser.
  return parse_settings(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
}

}  // namespace ondrix::config
