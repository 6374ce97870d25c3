#pragma once
#include <string>
#include <string_view>

#include "config/forum_lists.h"
#include "config/settings.h"
#include "runs/exchange_settings.h"

namespace ondrix::app {

struct NetworkSettings {
  config::Settings file;            // as read (defaults when there is no file)
  std::string error;                // "<file>:<line>: <what>", or empty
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
void fill_exchange_settings(const config::Settings& file, const std::string& forum_file,
                            exchange::ExchangeSettings& settings);

}  // namespace ondrix::app
