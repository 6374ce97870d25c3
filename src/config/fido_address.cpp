/*
 * Parses addresses strictly and writes them back. parse moves one position through the text, with
 * number() taking a field and its separator at a time, so the fields must be read in order.
 */
#include "config/fido_address.h"

namespace ondrix::config {
namespace {

// Reads a number up to `stop` (or the end when stop is 0); advances `at`.
bool number(std::string_view text, std::size_t& at, char stop, std::uint16_t& out) {
  std::uint32_t v = 0;
  std::size_t digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    v = v * 10 + static_cast<std::uint32_t>(text[at] - '0');
    // Checked at every digit, so v stays far from overflowing 32 bits; the digit limit also
    // refuses zero padding such as "000001".
    if (v > 65535 || ++digits > 5) return false;
    ++at;
  }
  if (digits == 0) return false;
  if (stop != 0) {
    if (at >= text.size() || text[at] != stop) return false;
    ++at;
  }
  out = static_cast<std::uint16_t>(v);
  return true;
}

}  // namespace

std::optional<FidoAddress> FidoAddress::parse(std::string_view text) {
  FidoAddress a;
  std::size_t at = 0;
  if (!number(text, at, ':', a.zone) || !number(text, at, '/', a.net)) return std::nullopt;
  // number() must know its stop character beforehand, so the dot is searched for first.
  if (text.find('.', at) != std::string_view::npos) {
    if (!number(text, at, '.', a.node) || !number(text, at, 0, a.point)) return std::nullopt;
  } else if (!number(text, at, 0, a.node)) {
    return std::nullopt;
  }
  // Refuses leftovers, such as the x in "2:250/17x".
  if (at != text.size()) return std::nullopt;
  return a;
}

std::string FidoAddress::to_string() const {
  std::string s = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
  if (point != 0) s.append(".").append(std::to_string(point));
  return s;
}

}  // namespace ondrix::config
