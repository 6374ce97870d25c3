/*
 * Rewrites text byte by byte in one pass; the result may outgrow the input.
 */
#include "app/terminal_safe.h"

#include <cstdint>

#include "platform/ascii.h"
#include "screen/cp437.h"

namespace ondrix::app {

std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Plain char may be signed, and a negative value would never reach 0x80.
    const auto b = static_cast<std::uint8_t>(c);
    if (platform::ascii::is_control(b)) {
      out += platform::ascii::hex_escape(b);
    } else if (b >= 0x80) {
      out += screen::cp437_to_utf8(b);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace ondrix::app
