#include "exchange/message_text.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/ascii.h"

namespace ondrix::exchange {

namespace {

constexpr std::uint8_t kCr = 0x0D, kLf = 0x0A, kSoftCr = 0x8D, kKludge = 0x01;
constexpr std::size_t kBreakColumn = 70;

bool starts_seen_by(std::span<const std::uint8_t> body, std::size_t at) {
  static constexpr std::string_view kSeenBy = "SEEN-BY";
  if (body.size() - at < kSeenBy.size()) return false;
  for (std::size_t i = 0; i < kSeenBy.size(); ++i) {
    if (platform::ascii::to_upper(static_cast<char>(body[at + i])) != kSeenBy[i]) return false;
  }
  return true;
}

// The bytes that have a rule of their own; every other byte is stored as it is.
constexpr std::array<bool, 256> kHasRule = [] {
  std::array<bool, 256> rule{};
  for (std::uint8_t b : {kKludge, std::uint8_t{' '}, kCr, kLf, kSoftCr}) rule[b] = true;
  return rule;
}();

// The import's byte rules over a body already cut at its NUL, in runs: the
// bytes up to the next one with a rule are handed on together. `write` takes
// each run of stored bytes and returns false to stop early.
template <typename Write>
void convert(std::span<const std::uint8_t> body, Write&& write) {
  static constexpr std::uint8_t kLineEnd[1] = {kHostLineEnd};
  const std::uint8_t* const p = body.data();
  const std::size_t n = body.size();
  std::size_t line_length = 0;
  bool line_start = true;  // at the body's start or just after a CR (LFs between do not count)
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = p[i];
    if (b == kKludge || (line_start && starts_seen_by(body, i))) {
      // The line goes with its CR; the line length stays as it was.
      const void* cr = std::memchr(p + i, kCr, n - i);
      i = cr == nullptr ? n : static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - p) + 1;
      line_start = true;
      continue;
    }
    if (b == kCr || (b == ' ' && line_length >= kBreakColumn)) {
      // A CR, or the first space past the break column, ends the line.
      if (!write(std::span<const std::uint8_t>(kLineEnd))) return;
      line_length = 0;
      line_start = b == kCr;
      ++i;
      continue;
    }
    if (b == kLf || b == kSoftCr) {
      ++i;
      continue;
    }
    // A run: up to the next byte with a rule, where a space counts as one
    // only from the break column on.
    const std::size_t room = line_length < kBreakColumn ? kBreakColumn - line_length : 0;
    const std::size_t spaces_until = std::min(n, i + room);
    std::size_t j = i + 1;
    while (j < n && (!kHasRule[p[j]] || (p[j] == ' ' && j < spaces_until))) ++j;
    if (!write(body.subspan(i, j - i))) return;
    line_length += j - i;
    line_start = false;
    i = j;
  }
}

}  // namespace

std::span<const std::uint8_t> body_before_nul(std::span<const std::uint8_t> body) {
  const auto nul = std::find(body.begin(), body.end(), std::uint8_t{0});
  return body.first(static_cast<std::size_t>(nul - body.begin()));
}

bool holds_text(std::span<const std::uint8_t> part) {
  bool found = false;
  convert(body_before_nul(part), [&](std::span<const std::uint8_t> run) {
    found = std::any_of(run.begin(), run.end(), [](std::uint8_t b) { return b != kHostLineEnd && b != ' '; });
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
  // No rule stores more bytes than it takes, so the body's size is room enough.
  out.resize(body.size() + kHostBlockSize);
  std::size_t used = 0;
  convert(body, [&](std::span<const std::uint8_t> run) {
    std::memcpy(out.data() + used, run.data(), run.size());
    used += run.size();
    return true;
  });
  text.text_blocks = used / kHostBlockSize + 1;
  const std::size_t size = text.text_blocks * kHostBlockSize;
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(used), out.begin() + static_cast<std::ptrdiff_t>(size), ' ');
  out.resize(size);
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
