/*
 * Answers each question about a message body with a separate scan and keeps no state between
 * calls. Charset and identity go through the body line by line, while the two tear line checks
 * search the raw bytes and then test what stands around each hit. classify_message() combines
 * those checks with the header's attributes. The cutting and conversion functions wrap the
 * import's and export's own helpers, so there only the splitting loop is independent.
 */
#include "testing/text_oracles.h"

#include <algorithm>

#include "convert/text_conversion.h"
#include "fido/message_identity.h"
#include "platform/ascii.h"

namespace ondrix::exchange {
namespace {

constexpr std::uint8_t kKludge = 0x01, kCr = 0x0D, kLf = 0x0A;

bool is_line_end(std::uint8_t c) { return c == kCr || c == kLf; }

// Calls `each` with every line of `body` (line ends not included).
template <typename Each>
void for_each_line(std::span<const std::uint8_t> body, Each&& each) {
  // Each CR or LF ends a line by itself: "a\r\nb" gives "a", "" and "b". A last line without an
  // end is still passed on, and a final line end adds no empty line. `each` returns false to stop
  // early.
  std::size_t i = 0;
  while (i < body.size()) {
    std::size_t end = i;
    while (end < body.size() && !is_line_end(body[end])) ++end;
    if (!each(body.subspan(i, end - i))) return;
    i = end + 1;
  }
}

using Iter = std::span<const std::uint8_t>::iterator;

bool starts_with(Iter from, Iter end, std::string_view text) {
  // std::equal checks only the length of `text`, so a shorter range has to be turned away first.
  if (static_cast<std::size_t>(end - from) < text.size()) return false;
  return std::equal(text.begin(), text.end(), from,
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

std::string named_charset(std::span<const std::uint8_t> body) {
  std::string found;
  for_each_line(body, [&](std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes[0] != kKludge) return true;
    // Upper case lets the tags match however they are written, and the name comes back in upper
    // case too: "chrs: cp866 2" gives "CP866".
    const std::string line = platform::ascii::upper_case(
        std::string_view(reinterpret_cast<const char*>(bytes.data() + 1), bytes.size() - 1));
    for (std::string_view tag : {std::string_view("CHRS:"), std::string_view("CHARSET:")}) {
      if (line.compare(0, tag.size(), tag) != 0) continue;
      // Blanks after the colon are optional. The name runs to the next blank or the line's end,
      // which drops the level number.
      std::size_t a = tag.size();
      while (a < line.size() && line[a] == ' ') ++a;
      std::size_t b = a;
      while (b < line.size() && line[b] != ' ') ++b;
      found = line.substr(a, b - a);
      // The first tagged line decides, even when it names nothing.
      return false;
    }
    return true;
  });
  return found;
}

std::uint64_t message_identity(const FidoHeader& header, std::span<const std::uint8_t> body) {
  const std::string msgid = msgid_of(body);
  if (!msgid.empty()) return msgid_identity(msgid);
  TextIdentity identity(header);
  // The walk does not stop at a NUL, so the caller must have cut the body already.
  for_each_line(body, [&](std::span<const std::uint8_t> line) {
    if (!is_route_line(line)) identity.add_line(line);
    return true;
  });
  return identity.value();
}

bool carries_own_origin(std::span<const std::uint8_t> body, std::string_view own_address) {
  static constexpr std::string_view kOrigin = " * Origin: ";
  std::string tail = "(";
  tail.append(own_address).append(")");
  auto from = body.begin();
  for (;;) {
    const auto at = std::search(from, body.end(), kTearLine.begin(), kTearLine.end(),
                                [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    if (at == body.end()) return false;
    // Going on one byte past the hit, not past the whole tear line, lets a rejected hit be
    // followed by any later one.
    from = at + 1;
    auto line = at + static_cast<std::ptrdiff_t>(kTearLine.size());
    if (at != body.begin() && !is_line_end(*(at - 1))) continue;
    // The loop after this skips a whole run of line ends, so CR LF and even blank lines may stand
    // between tear line and origin.
    if (line == body.end() || !is_line_end(*line)) continue;
    while (line != body.end() && is_line_end(*line)) ++line;
    if (!starts_with(line, body.end(), kOrigin)) continue;
    auto end = std::find_if(line, body.end(), is_line_end);
    auto last = end;
    while (last != line && *(last - 1) == ' ') --last;  // blanks a peer may leave behind
    // The length test keeps the address from overlapping the prefix or reaching back before the
    // line: for "2:250/17" the line needs at least 11 + 10 = 21 bytes. The "(" in `tail` stops
    // "(12:250/17)" from matching.
    if (static_cast<std::size_t>(last - line) >= kOrigin.size() + tail.size() &&
        starts_with(last - static_cast<std::ptrdiff_t>(tail.size()), last, tail))
      return true;
  }
}

// The order of the tests decides. Private wins over everything, and our own file must be
// recognised before the Local test, which would otherwise call it Outgoing. A message with both
// Local and Sent set but a foreign tear line falls through to the origin check.
MessageClass classify_message(const FidoHeader& header, std::span<const std::uint8_t> body,
                              std::string_view own_address) {
  const std::uint16_t attr = header.attributes();
  // Never erase private mail, whoever wrote it.
  if ((attr & FidoHeader::kAttrPrivate) != 0) return MessageClass::Private;
  if (is_own_outgoing(header, body)) return MessageClass::OwnOutgoing;
  if ((attr & FidoHeader::kAttrLocal) != 0 && (attr & FidoHeader::kAttrSent) == 0)
    return MessageClass::Outgoing;
  if (carries_own_origin(body, own_address)) return MessageClass::OwnReturned;
  return MessageClass::Import;
}

bool is_own_outgoing(const FidoHeader& header, std::span<const std::uint8_t> body) {
  if ((header.attributes() & FidoHeader::kAttrLocal) == 0) return false;
  auto from = body.begin();
  while (true) {
    const auto at = std::search(from, body.end(), kTearLine.begin(), kTearLine.end(),
                                [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    if (at == body.end()) return false;
    const auto after = at + static_cast<std::ptrdiff_t>(kTearLine.size());
    const bool starts_line = at == body.begin() || is_line_end(*(at - 1));
    // Here a tear line that ends the body counts as whole; carries_own_origin() cannot accept
    // that, as it needs an origin line after it.
    const bool ends_line = after == body.end() || is_line_end(*after);
    if (starts_line && ends_line) return true;
    from = at + 1;
  }
}

std::vector<std::span<const std::uint8_t>> split_body(std::span<const std::uint8_t> body,
                                                      std::size_t limit, bool converted) {
  // A limit of 0 would make `take` 0 and the loop below endless.
  limit = std::max<std::size_t>(limit, 1);
  body = body_before_nul(body);
  std::vector<std::span<const std::uint8_t>> parts;
  std::size_t pos = 0;
  // The body of the loop runs once even for empty input, which yields the one empty part.
  do {
    const std::size_t rest = body.size() - pos;
    std::size_t take = rest;
    if (rest > limit) {
      const auto chunk = body.subspan(pos, limit);
      const auto last_cr = std::find(chunk.rbegin(), chunk.rend(), kCr);
      // The distance from the reverse iterator to rend() counts the bytes up to and including the
      // CR. With limit 5, "ab\rcdef" gives the chunk "ab\rcd" and take = 3, so the parts are
      // "ab\r" and "cdef".
      take = last_cr == chunk.rend() ? limit : static_cast<std::size_t>(chunk.rend() - last_cr);
    }
    const auto part = body.subspan(pos, take);
    // A part left out still moves `pos` on. The parts point into the caller's body, which must
    // outlive them.
    if (parts.empty() || holds_text(part, converted)) parts.push_back(part);
    pos += take;
  } while (pos < body.size());
  return parts;
}

HostText convert_import_text(std::span<const std::uint8_t> body, bool converted) {
  HostText text;
  convert_import_part(body_before_nul(body), converted, text);
  return text;
}

std::vector<std::uint8_t> export_text(std::span<const std::uint8_t> host_blocks) {
  std::vector<std::uint8_t> out;
  append_export_text(host_blocks, out);
  return out;
}

}  // namespace ondrix::exchange
