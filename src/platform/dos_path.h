#pragma once
#include <string>
#include <string_view>

#include "platform/result.h"

namespace ondrix::platform {

// A DOS-style name mapped onto this file system: the POSIX path, or why the
// name could not be mapped.
using PathResult = Result<std::string>;

// Pure mapping, no file system access: `\` and `/` both separate, and a drive
// prefix "X:" is replaced by the directory in ONDRIX_DRIVE_X. A name holding
// a NUL byte is refused: no file of this system can be named by it.
PathResult to_posix(std::string_view dos_path);

// to_posix, then each component that does not exist under its exact name is
// matched case-insensitively against its directory. Among several case variants
// the exact name wins, then the variant that sorts first byte by byte (so
// upper-case DOS names come before mixed and lower case). A component with no
// match at all is kept as written (the file may be about to be created).
PathResult resolve_path(std::string_view dos_path);

// Case-insensitive (ASCII) comparison of two names.
bool same_name_ignoring_case(std::string_view a, std::string_view b);

// Finds `name` in directory `dir` (POSIX): the exact name when it exists,
// otherwise the first case variant in the order above. Empty when none.
std::string match_in_directory(const std::string& dir, std::string_view name);

}  // namespace ondrix::platform
