/*
 * Decides from a message's attributes and body what the import does with it. classify_message
 * applies its tests in a fixed order and the first that holds wins, so the cheap attribute checks
 * and the body search depend on their places. carries_own_origin does that search: it looks for
 * our tear line on a line of its own, followed by an origin line that ends in our address.
 */
#include "convert/message_class.h"

#include <algorithm>
#include <string>

#include "convert/text_conversion.h"

namespace ondrix::exchange {
namespace {

constexpr std::uint8_t kCr = 0x0D, kLf = 0x0A;

bool is_line_end(std::uint8_t c) { return c == kCr || c == kLf; }

using Iter = std::span<const std::uint8_t>::iterator;

// The length is checked first because std::equal reads text.size() bytes without looking at the
// end.
bool starts_with(Iter from, Iter end, std::string_view text) {
  if (static_cast<std::size_t>(end - from) < text.size()) return false;
  return std::equal(text.begin(), text.end(), from,
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

bool carries_own_origin(std::span<const std::uint8_t> body, std::string_view own_address) {
  static constexpr std::string_view kOrigin = " * Origin: ";
  const std::string tail = "(" + std::string(own_address) + ")";
  auto from = body.begin();
  for (;;) {
    const auto at = std::search(from, body.end(), kTearLine.begin(), kTearLine.end(),
                                [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    if (at == body.end()) return false;
    // Every rejection below continues from here, one byte on, so a quoted tear line early in the
    // body does not hide a real one further down.
    from = at + 1;
    auto line = at + static_cast<std::ptrdiff_t>(kTearLine.size());
    // The tear line must fill its line: text in front of it, or more behind it such as " beta",
    // makes it someone else's.
    if (at != body.begin() && !is_line_end(*(at - 1))) continue;
    if (line == body.end() || !is_line_end(*line)) continue;
    while (line != body.end() && is_line_end(*line)) ++line;
    if (!starts_with(line, body.end(), kOrigin)) continue;
    auto end = std::find_if(line, body.end(), is_line_end);
    auto last = end;
    while (last != line && *(last - 1) == ' ') --last;  // blanks a peer may leave behind
    // The address may not overlap the " * Origin: " prefix, and the step back by tail.size() must
    // stay within the line. For "2:250/17" that means at least 11 + 10 bytes. The opening bracket
    // in the tail keeps "(12:250/17)" from matching.
    if (static_cast<std::size_t>(last - line) >= kOrigin.size() + tail.size() &&
        starts_with(last - static_cast<std::ptrdiff_t>(tail.size()), last, tail))
      return true;
  }
}

MessageClass classify_message(const FidoHeader& header, std::span<const std::uint8_t> body,
                              std::string_view own_address) {
  const std::uint16_t attr = header.attributes();
  // Never erase private mail, whoever wrote it.
  if ((attr & FidoHeader::kAttrPrivate) != 0) return MessageClass::Private;
  // This must come before the Local test, which would otherwise report our own unsent posts as
  // another program's mail.
  if (is_own_outgoing(header, body)) return MessageClass::OwnOutgoing;
  if ((attr & FidoHeader::kAttrLocal) != 0 && (attr & FidoHeader::kAttrSent) == 0)
    return MessageClass::Outgoing;
  // Mail still marked Local and not Sent has been dealt with by now, so a match here is a post
  // that has already travelled.
  if (carries_own_origin(body, own_address)) return MessageClass::OwnReturned;
  return MessageClass::Import;
}

}  // namespace ondrix::exchange
