#include "convert/text_conversion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "platform/ascii.h"

namespace ondrix::exchange {

namespace {

constexpr std::uint8_t kCr = 0x0D, kLf = 0x0A, kSoftCr = 0x8D, kKludge = 0x01;
constexpr std::size_t kBreakColumn = 70;

// Whether the text at `at` reads `tag` (upper case), in any case. Line feeds
// and soft CRs vanish from the stored text (and readers skip them), so they
// cannot hide a tag from the test either. In `converted` text 0x8D is a
// character that is stored, so there it does not vanish.
bool starts_tag(std::span<const std::uint8_t> body, std::size_t at, std::string_view tag, bool converted) {
  std::size_t matched = 0;
  for (std::size_t pos = at; matched < tag.size(); ++pos) {
    if (pos == body.size()) return false;
    if (body[pos] == kLf || (body[pos] == kSoftCr && !converted)) continue;
    if (platform::ascii::to_upper(static_cast<char>(body[pos])) != tag[matched++]) return false;
  }
  return true;
}

bool starts_seen_by(std::span<const std::uint8_t> body, std::size_t at, bool converted = false) {
  return starts_tag(body, at, "SEEN-BY", converted);
}

// The bytes that have a rule of their own; every other byte is stored as it
// is. In text that came through a charset conversion 0x8D is a character
// (CP437 i grave), not a soft line end.
constexpr std::array<bool, 256> rule_bytes(bool converted) {
  std::array<bool, 256> rule{};
  for (std::uint8_t b : {kKludge, std::uint8_t{' '}, kCr, kLf}) rule[b] = true;
  rule[kSoftCr] = !converted;
  return rule;
}
constexpr std::array<bool, 256> kHasRule = rule_bytes(false), kHasRuleConverted = rule_bytes(true);

constexpr std::uint64_t kOnes = 0x0101010101010101ull;

// Flags (high bit) each of the 8 bytes in `word` that is `b`; the lowest
// flag is always a true one (a false one only follows a true one).
constexpr std::uint64_t bytes_equal(std::uint64_t word, std::uint8_t b) {
  const std::uint64_t x = word ^ (kOnes * b);
  return (x - kOnes) & ~x & (kOnes * 0x80);
}

// The first place in [from, to) of a byte with a rule other than the space
// (kludge, CR, LF and, in unconverted text, the soft CR); `to` when none.
// Eight bytes at a time: this is most of what the import does with a text.
std::size_t next_line_rule(const std::uint8_t* p, std::size_t from, std::size_t to, bool converted) {
  std::size_t j = from;
  if constexpr (std::endian::native == std::endian::little) {
    for (; j + 8 <= to; j += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + j, 8);
      std::uint64_t found = bytes_equal(word, kKludge) | bytes_equal(word, kCr) | bytes_equal(word, kLf);
      if (!converted) found |= bytes_equal(word, kSoftCr);
      if (found != 0) return j + static_cast<std::size_t>(std::countr_zero(found)) / 8;
    }
  }
  for (; j < to; ++j) {
    const std::uint8_t b = p[j];
    if (b == kKludge || b == kCr || b == kLf || (b == kSoftCr && !converted)) return j;
  }
  return to;
}

// The import's byte rules over a body already cut at its NUL, in runs: the
// bytes up to the next one with a rule are handed on together. `write` takes
// each run of stored bytes and returns false to stop early.
template <typename Write>
void convert(std::span<const std::uint8_t> body, bool converted, Write&& write) {
  static constexpr std::uint8_t kLineEnd[1] = {kHostLineEnd};
  const std::array<bool, 256>& has_rule = converted ? kHasRuleConverted : kHasRule;
  const std::uint8_t* const p = body.data();
  const std::size_t n = body.size();
  std::size_t line_length = 0;
  bool line_start = true;  // at the body's start or just after a CR (LFs between do not count)
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = p[i];
    if (b == kKludge || (line_start && starts_seen_by(body, i, converted))) {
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
    if (b == kLf || (b == kSoftCr && !converted)) {
      ++i;
      continue;
    }
    // A run: up to the next byte with a rule, where a space counts as one
    // only from the break column on.
    const std::size_t room = line_length < kBreakColumn ? kBreakColumn - line_length : 0;
    const std::size_t spaces_until = std::min(n, i + std::max<std::size_t>(room, 1));
    std::size_t j = next_line_rule(p, i + 1, spaces_until, converted);
    if (j == spaces_until)
      while (j < n && !has_rule[p[j]]) ++j;
    if (!write(body.subspan(i, j - i))) return;
    line_length += j - i;
    line_start = false;
    i = j;
  }
}

}  // namespace

std::span<const std::uint8_t> body_before_nul(std::span<const std::uint8_t> body) {
  if (body.empty()) return body;
  const void* nul = std::memchr(body.data(), 0, body.size());
  return nul == nullptr ? body : body.first(static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - body.data()));
}

std::size_t first_part_size(std::span<const std::uint8_t> body, std::size_t limit) {
  limit = std::max<std::size_t>(limit, 1);
  if (body.size() <= limit) return body.size();
  const void* last_cr = ::memrchr(body.data(), kCr, limit);
  return last_cr == nullptr ? limit : static_cast<std::size_t>(static_cast<const std::uint8_t*>(last_cr) - body.data()) + 1;
}

bool holds_text(std::span<const std::uint8_t> part, bool converted) {
  bool found = false;
  convert(body_before_nul(part), converted, [&](std::span<const std::uint8_t> run) {
    found = std::any_of(run.begin(), run.end(), [](std::uint8_t b) { return b != kHostLineEnd && b != ' '; });
    return !found;
  });
  return found;
}

void convert_import_part(std::span<const std::uint8_t> part, bool converted, HostText& text) {
  std::vector<std::uint8_t>& out = text.bytes;
  // No rule stores more bytes than it takes, so the part's size is room enough.
  out.resize(part.size() + kHostBlockSize);
  std::size_t used = 0;
  convert(part, converted, [&](std::span<const std::uint8_t> run) {
    std::memcpy(out.data() + used, run.data(), run.size());
    used += run.size();
    return true;
  });
  text.text_blocks = used / kHostBlockSize + 1;
  const std::size_t size = text.text_blocks * kHostBlockSize;
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(used), out.begin() + static_cast<std::ptrdiff_t>(size), ' ');
  out.resize(size);
}

void append_export_text(std::span<const std::uint8_t> host_blocks, std::vector<std::uint8_t>& out) {
  // Board text must not pass for a kludge, end the text, or lose a line
  // downstream as a SEEN-BY line or an area line (a tosser takes "AREA:" at
  // a line start for the echo the text belongs to). The byte pass is written
  // so the compiler can vectorise it; the line starts are then found with
  // memchr.
  const std::size_t n = host_blocks.size();
  const std::size_t base = out.size();
  out.resize(base + n);
  const std::uint8_t* in = host_blocks.data();
  std::uint8_t* to = out.data() + base;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t c = in[i];
    c = c == kHostLineEnd ? kCr : c;
    c = c == kKludge ? static_cast<std::uint8_t>('@') : c;
    c = c == 0 ? static_cast<std::uint8_t>(' ') : c;
    to[i] = c;
  }
  std::vector<std::size_t> guarded;  // line starts that get a blank in front
  const std::span<const std::uint8_t> text(to, n);
  for (std::size_t at = 0; at < n;) {
    // The blank goes just before the tag's first letter, behind any line
    // feeds or soft CRs, so it stands in front of the tag however a reader
    // takes those.
    std::size_t tag = at;
    while (tag < n && (text[tag] == kLf || text[tag] == kSoftCr)) ++tag;
    const std::uint8_t first = tag < n ? text[tag] & 0xDF : 0;
    if ((first == 'S' && starts_seen_by(text, tag)) || (first == 'A' && starts_tag(text, tag, "AREA:", false)))
      guarded.push_back(tag);
    const void* cr = std::memchr(to + at, kCr, n - at);
    if (cr == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - to) + 1;
  }
  if (guarded.empty()) return;
  // Each guarded line moves up by the blanks in front of it, the last first.
  out.resize(base + n + guarded.size());
  to = out.data() + base;
  std::size_t end = n, to_end = n + guarded.size();
  for (std::size_t k = guarded.size(); k-- > 0;) {
    const std::size_t at = guarded[k], length = end - at;
    std::memmove(to + to_end - length, to + at, length);
    to_end -= length;
    to[--to_end] = ' ';
    end = at;
  }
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

}  // namespace ondrix::exchange
