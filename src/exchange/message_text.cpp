#include "exchange/message_text.h"

#include <algorithm>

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
template <typename Write>
void convert(std::span<const std::uint8_t> body, Write&& write) {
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
      case kLf:
      case kSoftCr:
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

bool holds_text(std::span<const std::uint8_t> part) {
  bool found = false;
  convert(body_before_nul(part), [&](std::uint8_t b) {
    found = b != kHostLineEnd && b != ' ';
    return !found;
  });
  return found;
}

std::vector<std::span<const std::uint8_t>> split_body(std::span<const std::uint8_t> body,
                                                      std::size_t limit) {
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
    if (parts.empty() || holds_text(part)) parts.push_back(part);
    pos += take;
  } while (pos < body.size());
  return parts;
}

HostText convert_import_text(std::span<const std::uint8_t> body) {
  body = body_before_nul(body);
  HostText text;
  std::vector<std::uint8_t>& out = text.bytes;
  out.reserve(body.size() + kHostBlockSize);
  convert(body, [&](std::uint8_t b) {
    out.push_back(b);
    return true;
  });
  text.text_blocks = out.size() / kHostBlockSize + 1;
  out.resize(text.text_blocks * kHostBlockSize, ' ');
  return text;
}

std::vector<std::uint8_t> export_text(std::span<const std::uint8_t> host_blocks) {
  std::vector<std::uint8_t> out(host_blocks.begin(), host_blocks.end());
  std::replace(out.begin(), out.end(), kHostLineEnd, kCr);
  return out;
}

std::string export_trailer(std::string_view origin_line, std::string_view zone, std::uint16_t net,
                           std::uint16_t node) {
  const std::string address = std::to_string(net) + "/" + std::to_string(node);
  std::string origin = " * Origin: ";
  origin.append(origin_line).append(" (").append(zone).append(address).append(")");
  if (origin.size() > 255) origin.resize(255);
  std::string trailer = "\r";
  trailer.append(kTearLine).append("\r").append(origin).append("\rSEEN-BY: ").append(address);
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
