#include "convert/text_scan.h"

#include <cstring>

#include "convert/text_conversion.h"
#include "platform/ascii.h"
#include "fido/message_identity.h"

namespace ondrix::exchange {
namespace {

constexpr std::uint8_t kKludge = 0x01, kCr = 0x0D, kLf = 0x0A;
constexpr std::string_view kOrigin = " * Origin: ";

using Line = std::span<const std::uint8_t>;

// Where the line from `at` ends: the next CR or LF, or the end of the text.
std::size_t line_end(std::span<const std::uint8_t> text, std::size_t at) {
  const std::uint8_t* p = text.data() + at;
  const std::size_t n = text.size() - at;
  const void* cr = std::memchr(p, kCr, n);
  const std::size_t until = cr == nullptr ? n : static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - p);
  const void* lf = std::memchr(p, kLf, until);
  return at + (lf == nullptr ? until : static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - p));
}

bool same(Line line, std::string_view text) {
  return line.size() == text.size() && std::memcmp(line.data(), text.data(), text.size()) == 0;
}

bool ends_with(Line line, std::string_view text) {
  return line.size() >= text.size() &&
         std::memcmp(line.data() + line.size() - text.size(), text.data(), text.size()) == 0;
}

// Whether `line` starts with `tag` (upper case), any case.
bool starts_with_any_case(Line line, std::string_view tag) {
  if (line.size() < tag.size()) return false;
  for (std::size_t i = 0; i < tag.size(); ++i)
    if (platform::ascii::to_upper(static_cast<char>(line[i])) != tag[i]) return false;
  return true;
}

// The charset a CHRS or CHARSET kludge names (upper case), or false when the
// kludge is of another kind. `kludge` is the line behind its 0x01.
bool charset_of_kludge(Line kludge, std::string& out) {
  for (std::string_view tag : {std::string_view("CHRS:"), std::string_view("CHARSET:")}) {
    if (!starts_with_any_case(kludge, tag)) continue;
    std::size_t a = tag.size();
    while (a < kludge.size() && kludge[a] == ' ') ++a;
    std::size_t b = a;
    while (b < kludge.size() && kludge[b] != ' ') ++b;
    out = platform::ascii::upper_case(std::string_view(reinterpret_cast<const char*>(kludge.data() + a), b - a));
    return true;
  }
  return false;
}

// The value of a MSGID kludge, blanks at its ends dropped; empty when the
// kludge is of another kind or has none.
std::string msgid_of_kludge(Line kludge) {
  static constexpr std::string_view kTag = "MSGID:";
  if (kludge.size() < kTag.size() || !starts_with_any_case(kludge, kTag)) return {};
  std::size_t a = kTag.size(), b = kludge.size();
  while (a < b && kludge[a] == ' ') ++a;
  while (b > a && kludge[b - 1] == ' ') --b;
  return std::string(kludge.begin() + static_cast<std::ptrdiff_t>(a), kludge.begin() + static_cast<std::ptrdiff_t>(b));
}

// An origin line ending in "(" + own address + ")", blanks after it aside.
bool is_own_origin(Line line, std::string_view tail) {
  if (line.size() < kOrigin.size() || std::memcmp(line.data(), kOrigin.data(), kOrigin.size()) != 0) return false;
  while (!line.empty() && line.back() == ' ') line = line.first(line.size() - 1);
  return line.size() >= kOrigin.size() + tail.size() && ends_with(line, tail);
}

}  // namespace

TextFacts gather_text_facts(const FidoHeader& header, std::span<const std::uint8_t> body,
                            std::string_view own_address, bool with_identity) {
  TextFacts facts;
  std::string tail;
  tail.reserve(own_address.size() + 2);
  tail.append(1, '(').append(own_address).append(1, ')');
  TextIdentity identity(header);
  bool hashing = with_identity;  // until a MSGID makes the text's hash needless
  bool charset_found = false;
  bool after_tear_line = false;  // the last line with anything on it was our tear line
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t end = line_end(body, at);
    const Line line = body.subspan(at, end - at);
    at = end + 1;
    if (line.empty()) {
      if (hashing) identity.add_line(line);
      continue;
    }
    if (line[0] == kKludge) {
      const Line kludge = line.subspan(1);
      if (!charset_found) charset_found = charset_of_kludge(kludge, facts.charset);
      if (facts.msgid.empty()) {
        facts.msgid = msgid_of_kludge(kludge);
        if (!facts.msgid.empty()) hashing = false;
      }
    } else if (hashing && !is_route_line(line)) {
      identity.add_line(line);
    }
    if (after_tear_line && is_own_origin(line, tail)) facts.own_origin = true;
    const bool tear_line = same(line, kTearLine);
    facts.own_tear_line = facts.own_tear_line || tear_line;
    after_tear_line = tear_line;
  }
  if (with_identity) facts.identity = facts.msgid.empty() ? identity.value() : msgid_identity(facts.msgid);
  return facts;
}

MessageClass classify_message(const FidoHeader& header, const TextFacts& facts) {
  const std::uint16_t attr = header.attributes();
  if ((attr & FidoHeader::kAttrPrivate) != 0) return MessageClass::Private;
  if ((attr & FidoHeader::kAttrLocal) != 0 && facts.own_tear_line) return MessageClass::OwnOutgoing;
  if ((attr & FidoHeader::kAttrLocal) != 0 && (attr & FidoHeader::kAttrSent) == 0) return MessageClass::Outgoing;
  if (facts.own_origin) return MessageClass::OwnReturned;
  return MessageClass::Import;
}

}  // namespace ondrix::exchange
