#pragma once
#include <optional>
#include <string>

namespace ondrix::exchange {

// The whole content of a small state file, or nothing when it does not exist.
// Throws platform::IoError when it exists but cannot be read.
std::optional<std::string> read_state_file(const std::string& path);

// Replaces the file with `content` so that a kill at any moment leaves either
// the old or the new content (platform::replace_file). Throws platform::IoError.
void replace_state_file(const std::string& path, const std::string& content);

// The same without waiting for the disk: for a value whose loss in a power
// cut is harmless because the content before it is just as safe to keep.
void replace_state_file_unflushed(const std::string& path, const std::string& content);

}  // namespace ondrix::exchange
