#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::platform {

// The first `wanted` lines of a DOS text: CR LF, a lone CR or a lone LF ends
// a line, a 0x1A byte ends the text, only the first 255 characters of a line
// count. A last line without its end is a line; an empty text has none.
std::vector<std::string> split_dos_lines(std::string_view text, std::size_t wanted);

// The same read from a file, which is read no further than needed, and never
// more than 255 characters of a line are kept. Throws IoError.
std::vector<std::string> read_dos_lines(const std::string& path, std::size_t wanted);

}  // namespace ondrix::platform
