/*
 * Walks PATH by hand, trying each directory in turn until the program is found executable, and
 * reads the setting that turns a missing one into a failure. Both functions look at the
 * environment afresh on each call.
 */
#include "testing/peer_program.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace ondrix::testing {

std::string missing_program(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view list = path ? path : "";
  while (true) {
    const std::size_t colon = list.find(':');
    const std::string_view dir = list.substr(0, colon);
    // Built by appending: gcc 12 misreads operator+ and short assigns as overlapping copies.
    std::string candidate(dir.empty() ? std::string_view(".") : dir);
    candidate += '/';
    candidate += program;
    if (::access(candidate.c_str(), X_OK) == 0) return {};
    if (colon == std::string_view::npos) break;
    // Drops the directory and its colon. With PATH "/bin:" this leaves an empty list, so one more
    // round tries "." before the loop ends.
    list.remove_prefix(colon + 1);
  }
  return program + " is not installed (not found on PATH); its Debian package provides it";
}

bool peers_required() {
  const char* v = std::getenv("ONDRIX_REQUIRE_PEERS");
  return v != nullptr && std::string_view(v) != "" && std::string_view(v) != "0";
}

}  // namespace ondrix::testing
