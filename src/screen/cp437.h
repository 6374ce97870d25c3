#pragma once
#include <cstdint>
#include <string>

namespace ondrix::screen {

// The glyph a text screen shows for each of the 256 codes, control codes
// included, so no byte of a message can ever act on the terminal.
char32_t cp437_to_unicode(std::uint8_t code);

// UTF-8 bytes of the glyph of `code`.
std::string cp437_to_utf8(std::uint8_t code);

}  // namespace ondrix::screen
