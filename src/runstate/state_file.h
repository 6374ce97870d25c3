#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace ondrix::exchange {

// A state file is one of Ondrix's own (platform::File::open_own): a link or
// anything but a regular file under its name is refused, never followed.

// A small state file holds a number or a line (the MSGID serial): room to
// spare for a sysop's editor, none for a file that was never ours.
inline constexpr std::uint64_t kLargestSmallStateFile = 4096;

// The whole content of a small state file, or nothing when it does not exist.
// Throws platform::IoError when it exists but cannot be read, and
// platform::FileTooLarge, unread, when it is longer than `largest` bytes.
std::optional<std::string> read_state_file(const std::string& path, std::uint64_t largest = kLargestSmallStateFile);

// Replaces the file with `content` so that a kill at any moment leaves either
// the old or the new content (platform::replace_own_file). Throws platform::IoError.
void replace_state_file(const std::string& path, const std::string& content);

// The same without waiting for the disk: for a value whose loss in a power
// cut is harmless because the content before it is just as safe to keep.
void replace_state_file_unflushed(const std::string& path, const std::string& content);

}  // namespace ondrix::exchange
