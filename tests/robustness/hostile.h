#pragma once
// The tree snapshots the robustness tests compare; their bytes come from testing::Rng.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/random.h"
#include "testing/temp_dir.h"

namespace ondrix::robustness {

using Bytes = std::vector<std::uint8_t>;

using testing::Rng;

// Every regular file under `root`, by path relative to it, with its bytes;
// directories are listed with a trailing slash and no bytes.
inline std::map<std::string, Bytes> snapshot(const std::string& root) {
  std::map<std::string, Bytes> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string rel = std::filesystem::relative(e.path(), root).string();
    if (e.is_directory())
      out[rel + "/"] = {};
    else
      out[rel] = testing::read_bytes(e.path().string());
  }
  return out;
}

}  // namespace ondrix::robustness
