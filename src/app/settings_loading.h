#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "config/forum_lists.h"
#include "config/settings.h"
#include "platform/result.h"
#include "runs/run_settings.h"

namespace ondrix::app {

// Finds and reads the settings file (ONDRIX_SETTINGS, else ondrix.toml like
// ONDRIX.CFG) and checks it against the CFG and the forums: MSGIDs need a
// zone for every forum. The settings as read (the defaults when there is no
// file), or "<file>:<line>: <what>". A [forum.X] section naming no forum is
// such an error, unless `stray_sections` is given: CHECK tells them all there.
Result<config::SettingsFile> load_settings_file(std::string_view path_list, const config::ConfigValues& cfg,
                                                const config::ForumLists& lists,
                                                std::vector<std::string>* stray_sections = nullptr);

// Drive mappings the environment does not give already.
void apply_drives(const config::SettingsFile& settings);

// The exchange's view of the settings; `forum_file` is ONDRIX.DAT as found,
// beside which the run keeps its state. Without `with_serials` no MSGID
// serial source is set up (CHECK reads the marks itself).
void fill_run_settings(const config::SettingsFile& file, const std::string& forum_file,
                       exchange::RunSettings& settings, bool with_serials = true);

}  // namespace ondrix::app
