#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "config/forum_lists.h"
#include "config/settings.h"
#include "runs/exchange_settings.h"

namespace ondrix::app {

struct NetworkSettings {
  config::Settings file;            // as read (defaults when there is no file)
  std::string error;                // "<file>:<line>: <what>", or empty
  // [forum.X] sections naming no forum, each as such an error: the runs stop
  // on the first, CHECK tells them all among its problems.
  std::vector<std::string> stray_sections;
  const std::string& first_error() const { return error.empty() && !stray_sections.empty() ? stray_sections.front() : error; }
};

// Finds and reads the settings file (ONDRIX_SETTINGS, else ondrix.toml like
// ONDRIX.CFG) and checks it against the CFG and the forums: MSGIDs need a
// zone for every forum.
NetworkSettings load_network_settings(std::string_view path_list, const config::ConfigValues& cfg,
                                      const config::ForumLists& lists);

// Drive mappings the environment does not give already.
void apply_drives(const config::Settings& settings);

// The exchange's view of the settings; `forum_file` is ONDRIX.DAT as found,
// beside which the run keeps its state.
// Without `with_serials` no MSGID serial source is set up (CHECK reads the
// marks itself).
void fill_exchange_settings(const config::Settings& file, const std::string& forum_file,
                            exchange::ExchangeSettings& settings, bool with_serials = true);

}  // namespace ondrix::app
