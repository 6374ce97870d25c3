#include "exchange/message_text.h"

#include <algorithm>
#include <cstring>
#include <array>

#include "platform/ascii.h"

namespace ondrix::exchange {

namespace {

constexpr std::uint8_t kCr = 0x0D, kLf = 0x0A, kSoftCr = 0x8D, kKludge = 0x01;
constexpr std::size_t kBreakColumn = 70;

// Line feeds and soft CRs vanish from the stored text, so they cannot hide
// a SEEN-BY line from the test either.
bool starts_seen_by(std::span<const std::uint8_t> body, std::size_t at) {
  static constexpr std::string_view kSeenBy = "SEEN-BY";
  std::size_t matched = 0;
  for (std::size_t pos = at; matched < kSeenBy.size(); ++pos) {
    if (pos == body.size()) return false;
    if (body[pos] == kLf || body[pos] == kSoftCr) continue;
    if (platform::ascii::to_upper(static_cast<char>(body[pos])) != kSeenBy[matched++]) return false;
  }
  return true;
}

// The import's byte rules over a body already cut at its NUL. `write` takes
// each stored byte and returns false to stop early.
// `converted` text came through a charset conversion: its 0x8D bytes are
// characters (CP437 i grave), not soft line ends.
template <typename Write>
void convert(std::span<const std::uint8_t> body, bool converted, Write&& write) {
  std::size_t line_length = 0;
  bool line_start = true;  // at the body's start or just after a CR (LFs between do not count)
  std::size_t i = 0;
  while (i < body.size()) {
    const std::uint8_t b = body[i];
    ++line_length;
    if (b == kKludge || (line_start && starts_seen_by(body, i))) {
      // The line goes with its CR; the line length stays as it was.
      --line_length;
      const auto cr = std::find(body.begin() + static_cast<std::ptrdiff_t>(i), body.end(), kCr);
      i = cr == body.end() ? body.size() : static_cast<std::size_t>(cr - body.begin()) + 1;
      line_start = true;
      continue;
    }
    bool go_on = true;
    switch (b) {
      case ' ':
        if (line_length > kBreakColumn) {
          go_on = write(kHostLineEnd);
          line_length = 0;
        } else {
          go_on = write(b);
        }
        line_start = false;
        break;
      case kCr:
        go_on = write(kHostLineEnd);
        line_length = 0;
        line_start = true;
        break;
      case kSoftCr:
        if (converted) {
          go_on = write(b);
          line_start = false;
          break;
        }
        [[fallthrough]];
      case kLf:
        --line_length;
        break;
      default:
        go_on = write(b);
        line_start = false;
        break;
    }
    if (!go_on) return;
    ++i;
  }
}

}  // namespace

std::span<const std::uint8_t> body_before_nul(std::span<const std::uint8_t> body) {
  const auto nul = std::find(body.begin(), body.end(), std::uint8_t{0});
  return body.first(static_cast<std::size_t>(nul - body.begin()));
}

bool holds_text(std::span<const std::uint8_t> part, bool converted) {
  bool found = false;
  convert(body_before_nul(part), converted, [&](std::uint8_t b) {
    found = b != kHostLineEnd && b != ' ';
    return !found;
  });
  return found;
}

std::vector<std::span<const std::uint8_t>> split_body(std::span<const std::uint8_t> body,
                                                      std::size_t limit, bool converted) {
  limit = std::max<std::size_t>(limit, 1);
  body = body_before_nul(body);
  std::vector<std::span<const std::uint8_t>> parts;
  std::size_t pos = 0;
  do {
    const std::size_t rest = body.size() - pos;
    std::size_t take = rest;
    if (rest > limit) {
      const auto chunk = body.subspan(pos, limit);
      const auto last_cr = std::find(chunk.rbegin(), chunk.rend(), kCr);
      take = last_cr == chunk.rend() ? limit : static_cast<std::size_t>(chunk.rend() - last_cr);
    }
    const auto part = body.subspan(pos, take);
    if (parts.empty() || holds_text(part, converted)) parts.push_back(part);
    pos += take;
  } while (pos < body.size());
  return parts;
}

HostText convert_import_text(std::span<const std::uint8_t> body, bool converted) {
  body = body_before_nul(body);
  HostText text;
  std::vector<std::uint8_t>& out = text.bytes;
  out.reserve(body.size() + kHostBlockSize);
  convert(body, converted, [&](std::uint8_t b) {
    out.push_back(b);
    return true;
  });
  text.text_blocks = out.size() / kHostBlockSize + 1;
  out.resize(text.text_blocks * kHostBlockSize, ' ');
  return text;
}

std::vector<std::uint8_t> export_text(std::span<const std::uint8_t> host_blocks) {
  // Board text must not pass for a kludge, end the text, or lose a line
  // downstream as a SEEN-BY line. The byte pass is written so the compiler
  // can vectorise it; the line starts are then found with memchr.
  const std::size_t n = host_blocks.size();
  std::vector<std::uint8_t> out(n);
  const std::uint8_t* in = host_blocks.data();
  std::uint8_t* to = out.data();
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t c = in[i];
    c = c == kHostLineEnd ? kCr : c;
    c = c == kKludge ? static_cast<std::uint8_t>('@') : c;
    c = c == 0 ? static_cast<std::uint8_t>(' ') : c;
    to[i] = c;
  }
  std::vector<std::size_t> guarded;  // line starts that get a blank in front
  for (std::size_t at = 0; at < n;) {
    if ((out[at] & 0xDF) == 'S' && starts_seen_by(out, at)) guarded.push_back(at);
    const void* cr = std::memchr(out.data() + at, kCr, n - at);
    if (cr == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - out.data()) + 1;
  }
  if (guarded.empty()) return out;
  std::vector<std::uint8_t> spaced;
  spaced.reserve(n + guarded.size());
  std::size_t from = 0;
  for (std::size_t at : guarded) {
    spaced.insert(spaced.end(), out.begin() + static_cast<std::ptrdiff_t>(from), out.begin() + static_cast<std::ptrdiff_t>(at));
    spaced.push_back(' ');
    from = at;
  }
  spaced.insert(spaced.end(), out.begin() + static_cast<std::ptrdiff_t>(from), out.end());
  return spaced;
}

std::string export_trailer(std::string_view origin_line, std::string_view zone, std::uint16_t net,
                           std::uint16_t node) {
  const std::string address = std::string(zone) + std::to_string(net) + "/" + std::to_string(node);
  return export_trailer_for(origin_line, address, net, node);
}

std::string export_trailer_for(std::string_view origin_line, std::string_view origin_address,
                               std::uint16_t seen_by_net, std::uint16_t seen_by_node) {
  std::string origin = " * Origin: ";
  origin.append(origin_line).append(" (").append(origin_address).append(")");
  if (origin.size() > 255) origin.resize(255);
  std::string trailer = "\r";
  trailer.append(kTearLine).append("\r").append(origin).append("\rSEEN-BY: ");
  trailer.append(std::to_string(seen_by_net)).append("/").append(std::to_string(seen_by_node));
  return trailer;
}

bool is_own_outgoing(const FidoHeader& header, std::span<const std::uint8_t> body) {
  if ((header.attributes() & FidoHeader::kAttrLocal) == 0) return false;
  const auto is_line_end = [](std::uint8_t c) { return c == kCr || c == kLf; };
  auto from = body.begin();
  while (true) {
    const auto at = std::search(from, body.end(), kTearLine.begin(), kTearLine.end(),
                                [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    if (at == body.end()) return false;
    const auto after = at + static_cast<std::ptrdiff_t>(kTearLine.size());
    const bool starts_line = at == body.begin() || is_line_end(*(at - 1));
    const bool ends_line = after == body.end() || is_line_end(*after);
    if (starts_line && ends_line) return true;
    from = at + 1;
  }
}

}  // namespace ondrix::exchange
