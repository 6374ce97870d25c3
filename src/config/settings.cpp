#include "config/settings.h"

#include <toml++/toml.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/file_search.h"

namespace ondrix::config {
namespace {

constexpr std::int64_t kLargestHistory = 10'000'000;

// The first complaint ends the check; its line leads the message.
class Checker {
 public:
  explicit Checker(const std::string& shown_name) : name_(shown_name) {}

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  void fail(const toml::source_region& at, const std::string& what) {
    if (failed()) return;
    error_ = name_ + ":" + std::to_string(at.begin.line) + ": " + what;
  }

  bool boolean(const toml::node& v, const toml::key& k, const std::string& section, bool& out) {
    if (auto b = v.value_exact<bool>()) {
      out = *b;
      return true;
    }
    fail(v.source(), std::string("\"").append(k.str()) + "\" in [" + section + "] must be true or false");
    return false;
  }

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

void read_drives(const toml::table& t, Checker& c, Settings& s) {
  for (auto&& [k, v] : t) {
    const std::string_view name = k.str();
    const char letter = name.size() == 1 ? name[0] : '\0';
    const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    if (upper < 'A' || upper > 'Z') return c.fail(k.source(), "unknown key " + quoted(name) + " in [drives]: a drive is one letter");
    std::string dir;
    if (!c.text(v, k, "drives", dir)) return;
    if (dir.empty() || dir[0] != '/') return c.fail(v.source(), "drive " + std::string(1, upper) + " must be an absolute directory");
    s.drives[upper] = dir;
  }
}

void read_export(const toml::table& t, Checker& c, Settings& s) {
  for (auto&& [k, v] : t) {
    if (k == "msgid") {
      if (!c.boolean(v, k, "export", s.msgid)) return;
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

void read_import(const toml::table& t, Checker& c, Settings& s) {
  for (auto&& [k, v] : t) {
    if (k == "charsets") {
      if (!c.boolean(v, k, "import", s.charsets)) return;
    } else if (k == "dupes") {
      if (!c.boolean(v, k, "import", s.dupes)) return;
    } else if (k == "dupe_history") {
      const auto n = v.value_exact<std::int64_t>();
      if (!n || *n < 1 || *n > kLargestHistory)
        return c.fail(v.source(), "\"dupe_history\" in [import] must be a whole number from 1 to " +
                                      std::to_string(kLargestHistory));
      s.dupe_history = static_cast<std::size_t>(*n);
    } else {
      return c.fail(k.source(), "unknown key " + quoted(k.str()) + " in [import]");
    }
  }
}

void read_log(const toml::table& t, Checker& c, Settings& s) {
  for (auto&& [k, v] : t) {
    if (k != "file") return c.fail(k.source(), "unknown key " + quoted(k.str()) + " in [log]");
    if (!c.text(v, k, "log", s.log_file)) return;
  }
}

void read_forums(const toml::table& t, Checker& c, Settings& s) {
  for (auto&& [area, node] : t) {
    const std::string section = "forum." + std::string(area.str());
    const toml::table* forum = node.as_table();
    if (forum == nullptr) return c.fail(area.source(), quoted(area.str()) + " in [forum] must be a section [" + section + "]");
    for (auto&& [k, v] : *forum) {
      if (k != "address") return c.fail(k.source(), "unknown key " + quoted(k.str()) + " in [" + section + "]");
      std::string text;
      if (!c.text(v, k, section, text)) return;
      const auto address = FidoAddress::parse(text);
      if (!address)
        return c.fail(v.source(), "address " + quoted(text) + " in [" + section + "] is not zone:net/node[.point]");
      s.forum_address[std::string(area.str())] = *address;
    }
  }
}

}  // namespace

std::string find_settings(std::string_view named, std::string_view path_list) {
  if (!named.empty()) return std::string(named);
  return platform::find_file(kSettingsName, path_list);
}

SettingsLoad parse_settings(std::string_view text, const std::string& shown_name) {
  SettingsLoad load;
  load.settings.file = shown_name;
  toml::table root;
  try {
    root = toml::parse(text, shown_name);
  } catch (const toml::parse_error& e) {
    load.error = shown_name + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
    return load;
  }
  Checker c(shown_name);
  Settings& s = load.settings;
  for (auto&& [k, v] : root) {
    const toml::table* t = v.as_table();
    const bool known = k == "drives" || k == "export" || k == "import" || k == "log" || k == "forum";
    if (!known) {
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
  load.error = c.error();
  return load;
}

SettingsLoad load_settings(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const int open_errno = errno;
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (!in || in.bad()) {
    SettingsLoad load;
    load.error = path + ": cannot be read (" + std::string(std::strerror(in ? EIO : open_errno)) + ")";
    return load;
  }
  return parse_settings(text.str(), path);
}

}  // namespace ondrix::config
