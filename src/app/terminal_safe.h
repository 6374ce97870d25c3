#pragma once
#include <string>
#include <string_view>

namespace ondrix::app {

// Text from files (forum names, paths, problems naming them) made safe for
// a terminal or a log read on one: control bytes become \xNN and the bytes
// from 0x80 up become their code page 437 glyphs in UTF-8, so no byte can
// act as an escape sequence, an 8-bit CSI or a broken UTF-8 sequence.
std::string terminal_safe(std::string_view text);

}  // namespace ondrix::app
