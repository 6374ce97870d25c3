#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace ondrix::platform {

// The two whole-file writes that never leave a partial file under its name.
// Both work only through file.h, so what they do to the disk stays in one place.

// Creates `path` holding exactly `bytes`, or nothing at all: the bytes are
// written and closed under no name (or a hidden temporary one) in the same
// directory, then linked to `path`, which is never replaced. Returns false
// when `path` already exists. Throws IoError on any other failure, leaving no
// partial file behind.
bool create_new_file(const std::string& path, std::span<const std::uint8_t> bytes);

// Replaces `path` with `bytes`: a temporary file under a name of its own in
// the same directory, flushed, given the old file's permissions, then renamed
// over `path` (over the real file when `path` is a link, which stays). A file
// we may not write is refused, not replaced. Throws IoError naming the failed
// step; `path` is then unchanged and no temporary file is left.
void replace_file(const std::string& path, std::span<const std::uint8_t> bytes);

// The directory part of `path` with its slash ("a/b" -> "a/", "/b" -> "/"),
// "./" for a bare name.
std::string directory_of(const std::string& path);

}  // namespace ondrix::platform
