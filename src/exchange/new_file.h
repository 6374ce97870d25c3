#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace ondrix::exchange {

// Creates `path` holding exactly `bytes`, or nothing at all: the bytes are
// written and closed under no name (or a hidden temporary one) in the same
// directory, then linked to `path`, which is never replaced. Returns false
// when `path` already exists. Throws platform::IoError on any other failure,
// leaving no partial file behind.
bool create_complete_file(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace ondrix::exchange
