#pragma once
#include <string>
#include <string_view>

namespace ondrix::platform {

// Looks for a regular file called `name` (matched case-insensitively) in the
// current directory, then in each entry of `path_list` split at ':'. An entry
// is joined to the name with '/' unless it already ends with '/' or '\'.
// Returns the path as built with the name as found on disk, or "" for no hit.
// Throws IoError when a directory fails part-way through its listing.
std::string find_file(std::string_view name, std::string_view path_list);

}  // namespace ondrix::platform
