/*
 * Turns a message into a 64-bit hash by which its copies can be matched. msgid_of() finds the
 * MSGID value and msgid_identity() hashes it; for a text without one, TextIdentity hashes four
 * header fields and then the lines given to it, in order. add_line() does not filter, so the
 * caller asks is_route_line() first.
 */
#include "fido/message_identity.h"

#include "platform/ascii.h"
#include "platform/fnv_hash.h"

namespace ondrix::exchange {
namespace {

constexpr std::uint8_t kKludge = 0x01, kCr = 0x0D, kLf = 0x0A;

using platform::Fnv;

std::span<const std::uint8_t> before_nul(std::span<const std::uint8_t> field) {
  std::size_t n = 0;
  while (n < field.size() && field[n] != 0) ++n;
  return field.first(n);
}

bool starts_seen_by(std::span<const std::uint8_t> line) {
  static constexpr std::string_view kSeenBy = "SEEN-BY";
  if (line.size() < kSeenBy.size()) return false;
  for (std::size_t i = 0; i < kSeenBy.size(); ++i)
    if (platform::ascii::to_upper(static_cast<char>(line[i])) != kSeenBy[i]) return false;
  return true;
}

// Calls `each` with every line of `body` (line ends not included).
template <typename Each>
void for_each_line(std::span<const std::uint8_t> body, Each&& each) {
  std::size_t i = 0;
  while (i < body.size()) {
    std::size_t end = i;
    while (end < body.size() && body[end] != kCr && body[end] != kLf) ++end;
    if (!each(body.subspan(i, end - i))) return;
    i = end + 1;
  }
}

}  // namespace

std::string msgid_of(std::span<const std::uint8_t> body) {
  std::string found;
  for_each_line(body, [&](std::span<const std::uint8_t> line) {
    static constexpr std::string_view kTag = "MSGID:";
    // The line must be longer than the 6-byte tag, because the tag starts at index 1 and its last
    // byte is read at index 6.
    if (line.size() <= kTag.size() || line[0] != kKludge) return true;
    for (std::size_t i = 0; i < kTag.size(); ++i)
      if (platform::ascii::to_upper(static_cast<char>(line[1 + i])) != kTag[i]) return true;
    std::size_t a = 1 + kTag.size(), b = line.size();
    while (a < b && line[a] == ' ') ++a;
    while (b > a && line[b - 1] == ' ') --b;
    found.assign(line.begin() + static_cast<std::ptrdiff_t>(a), line.begin() + static_cast<std::ptrdiff_t>(b));
    // True asks for the next line, so a MSGID with only blanks does not end the search.
    return found.empty();
  });
  return found;
}

std::uint64_t msgid_identity(std::string_view msgid) {
  Fnv f;
  // A prefix other than "TEXT " keeps the two kinds of identity apart even for equal bytes.
  f.add("MSGID ");
  f.add(msgid);
  return f.h == 0 ? 1 : f.h;  // 0 marks room not yet used
}

TextIdentity::TextIdentity(const FidoHeader& header) {
  Fnv f;
  f.add("TEXT ");
  for (auto field : {header.from_field(), header.to_field(), header.subject_field(), header.date_time_field()}) {
    f.add(before_nul(field));
    // The NUL marks where a field ends, so "ab" and "c" do not hash like "a" and "bc".
    f.add(std::uint8_t{0});
  }
  hash_ = f.h;
}

void TextIdentity::add_line(std::span<const std::uint8_t> line) {
  // Takes up the hash where the last call left it, so the order of lines matters.
  Fnv f{hash_};
  f.add(line);
  f.add(kCr);
  hash_ = f.h;
}

bool is_route_line(std::span<const std::uint8_t> line) {
  return !line.empty() && (line[0] == kKludge || starts_seen_by(line));
}

}  // namespace ondrix::exchange
