/*
 * Reads the settings file, checks it against the forum list and the configured zone, and then
 * hands its values on. Loading comes first: apply_drives() and fill_run_settings() take its result
 * as it is and repeat none of its checks. The first passes drive mappings into the process
 * environment, the second copies the exchange options and derives the state directory.
 */
#include "app/settings_loading.h"

#include <algorithm>
#include <cstdlib>

#include "runstate/msgid_serials.h"

namespace ondrix::app {

Result<config::SettingsFile> load_settings_file(std::string_view path_list, const config::ConfigValues& cfg,
                                                const config::ForumLists& lists,
                                                std::vector<std::string>* stray_sections) {
  const char* named = std::getenv(std::string(config::kSettingsVariable).c_str());
  const std::string path = config::find_settings(named != nullptr ? named : "", path_list);
  if (path.empty()) return config::SettingsFile();
  Result<config::SettingsFile> load = config::load_settings(path);
  if (!load) return load;
  const config::SettingsFile& file = *load;
  // A section for a forum that is not there would be ignored without a word.
  const config::AreaNameLess less;
  for (const auto& [section, line] : file.forum_lines) {
    const auto& names = lists.names();
    // Two names are the same when neither sorts before the other, so the comparison follows the
    // list's own ordering and PASCAL matches Pascal.
    const bool known = std::any_of(names.begin(), names.end(), [&, &section = section](const std::string& name) {
      return !less(name, section) && !less(section, name);
    });
    if (known) continue;
    std::string stray = path + ":" + std::to_string(line) + ": [forum." + section + "] names no forum in ONDRIX.DAT";
    if (stray_sections == nullptr) return fail(std::move(stray));
    // Collecting a stray does not end the load: the zone check below still runs and can still fail
    // it.
    stray_sections->push_back(std::move(stray));
  }
  if (!file.msgid || !cfg.zone.empty()) return load;
  // Forums are numbered from 1. The first one without an address of its own is enough to refuse
  // the file.
  for (std::size_t i = 1; i <= lists.count(); ++i) {
    const std::string& area = lists.name(i);
    if (file.forum_address.count(area) != 0) continue;
    return fail(path + ":" + std::to_string(file.msgid_line) +
                ": msgid = true needs a zone, but ONDRIX.CFG gives none and [forum." + area + "] no address");
  }
  return load;
}

void apply_drives(const config::SettingsFile& settings) {
  for (const auto& [letter, dir] : settings.drives) {
    const std::string variable = std::string("ONDRIX_DRIVE_") + letter;
    ::setenv(variable.c_str(), dir.c_str(), 0);  // the environment wins
  }
}

void fill_run_settings(const config::SettingsFile& file, const std::string& forum_file,
                       exchange::RunSettings& settings, bool with_serials) {
  settings.charsets = file.charsets;
  settings.dupes = file.dupes;
  settings.dupe_history = file.dupe_history;
  settings.settle_ms = file.settle_seconds * 1000;
  settings.msgid = file.msgid;
  settings.chrs = file.chrs;
  settings.tzutc = file.tzutc;
  settings.forum_address = file.forum_address;
  const std::size_t slash = forum_file.find_last_of('/');
  // "a/b/ONDRIX.DAT" gives "a/b" and a bare name gives ".". For "/ONDRIX.DAT" the slash is at 0,
  // and one character is kept so that the root does not become an empty path.
  settings.state_dir = slash == std::string::npos ? "." : forum_file.substr(0, slash == 0 ? 1 : slash);
  if (settings.msgid && with_serials)
    settings.serials = std::make_shared<exchange::MsgidSerials>(settings.state_dir + "/" +
                                                               exchange::MsgidSerials::kFileName);
}

}  // namespace ondrix::app
