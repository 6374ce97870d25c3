/*
 * Finds a forum's own address, as text or as numbers: an entry under its area name wins, else the
 * zone setting is joined with the forum's net and node.
 */
#include "runs/run_settings.h"

namespace ondrix::exchange {

std::string own_address(const config::ForumRecord& forum, const RunSettings& settings) {
  const auto it = settings.forum_address.find(forum.area_name());
  if (it != settings.forum_address.end()) return it->second.to_string();
  // No separator is added after the zone, so its text must bring one: "2:" gives "2:280/5".
  return settings.config.zone + std::to_string(forum.orig_net()) + "/" + std::to_string(forum.orig_node());
}

config::FidoAddress msgid_address(const config::ForumRecord& forum, const RunSettings& settings) {
  const auto it = settings.forum_address.find(forum.area_name());
  if (it != settings.forum_address.end()) return it->second;
  config::FidoAddress a;
  a.net = forum.orig_net();
  a.node = forum.orig_node();
  std::uint32_t zone = 0;
  for (char c : settings.config.zone) {
    if (c < '0' || c > '9') break;
    zone = zone * 10 + static_cast<std::uint32_t>(c - '0');
    // Tested at each digit, before the sum could wrap; the net and node set above are dropped too.
    if (zone > 65535) return config::FidoAddress{};
  }
  a.zone = static_cast<std::uint16_t>(zone);
  return a;
}

}  // namespace ondrix::exchange
