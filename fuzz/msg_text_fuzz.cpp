// A .MSG file as the import reads it: the 190-byte header turned into a host
// header, the facts of its text gathered, the body cut into parts and each
// part converted to text blocks.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "config/forum_record.h"

#include "fido/charset.h"
#include "runstate/dupe_history.h"
#include "fido/fido_header.h"
#include "convert/header_conversion.h"
#include "hostbase/host_format.h"
#include "convert/message_class.h"
#include "convert/text_conversion.h"
#include "convert/text_scan.h"
#include "fido/message_identity.h"
#include "testing/text_oracles.h"
#include "fuzz_support.h"

namespace {

using namespace ondrix::exchange;

constexpr std::uint8_t kCr = 0x0D;

bool is_lower(std::uint8_t c) { return c >= 'a' && c <= 'z'; }

void check_host_header(const FidoHeader& fido, const HostHeader& host) {
  const auto b = host.bytes();
  FUZZ_CHECK(b[HostHeader::kFirstByte] == ' ');
  FUZZ_CHECK(b[HostHeader::kFlagByte] == HostHeader::kFlagByteValue);
  FUZZ_CHECK(b[HostHeader::kExportFlag] == ' ');
  FUZZ_CHECK(b[HostHeader::kBoardSpace] == ' ');
  for (std::size_t i = 0; i < HostHeader::kBoardTextWidth; ++i) FUZZ_CHECK(b[HostHeader::kBoardText + i] == ' ');
  // The board's number fields start as zero.
  for (std::size_t at : {HostHeader::kBoardNumber, HostHeader::kSecondBoardNumber})
    for (std::size_t i = 0; i < 4; ++i) FUZZ_CHECK(b[at + i] == 0);

  // Each name is the FidoNet name up to its NUL, upper-cased, cut to the
  // field and padded with spaces: nothing behind a NUL leaks in.
  const std::string names[] = {fido.from_name(), fido.to_name(), fido.subject()};
  const std::span<const std::uint8_t> fields[] = {host.from(), host.to(), host.subject()};
  for (int f = 0; f < 3; ++f) {
    const std::string& name = names[f];
    const auto field = fields[f];
    for (std::size_t i = 0; i < field.size(); ++i) {
      FUZZ_CHECK(!is_lower(field[i]));
      if (i < name.size()) {
        const auto c = static_cast<std::uint8_t>(name[i]);
        FUZZ_CHECK(field[i] == (is_lower(c) ? c - 'a' + 'A' : c));
      } else {
        FUZZ_CHECK(field[i] == ' ');
      }
    }
  }

  // Date MM-DD-YY: the hyphens are fixed and the month is 01..12 or "--".
  const auto date = host.date();
  FUZZ_CHECK(date[2] == '-' && date[5] == '-');
  const bool no_month = date[0] == '-' && date[1] == '-';
  const int month = (date[0] - '0') * 10 + (date[1] - '0');
  FUZZ_CHECK(no_month || (date[0] >= '0' && date[0] <= '1' && date[1] >= '0' && date[1] <= '9' &&
                          month >= 1 && month <= 12));
}

// Where a part that starts at `from` ends: just after the last CR within
// the limit, or at the limit when there is none, or at the end of the body.
const std::uint8_t* cut_after(const std::uint8_t* from, const std::uint8_t* end) {
  if (static_cast<std::size_t>(end - from) <= kMaxBodyBytes) return end;
  const auto window = std::span(from, kMaxBodyBytes);
  const auto last_cr = std::find(window.rbegin(), window.rend(), kCr);
  if (last_cr == window.rend()) return from + kMaxBodyBytes;
  return from + (window.rend() - last_cr);
}

// The parts lie in order inside the body cut at its NUL, the first at its
// start; each ends where the cut rule says; a part is left out only when it
// holds no text, and only a later one.
void check_parts(std::span<const std::uint8_t> body, const std::vector<std::span<const std::uint8_t>>& parts) {
  const auto cut = body_before_nul(body);
  FUZZ_CHECK(cut.size() <= body.size());
  FUZZ_CHECK(std::find(cut.begin(), cut.end(), 0) == cut.end());
  FUZZ_CHECK(cut.size() == body.size() || body[cut.size()] == 0);
  FUZZ_CHECK(!parts.empty());
  FUZZ_CHECK(parts.front().data() == cut.data());
  const std::uint8_t* pos = cut.data();
  const std::uint8_t* const end = cut.data() + cut.size();
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const auto part = parts[p];
    FUZZ_CHECK(part.size() <= kMaxBodyBytes);
    FUZZ_CHECK(part.data() >= pos && part.data() + part.size() <= end);
    // Whatever was skipped before this part is whole parts without text.
    while (pos < part.data()) {
      const std::uint8_t* next = cut_after(pos, end);
      FUZZ_CHECK(next <= part.data());
      FUZZ_CHECK(!holds_text(std::span(pos, next)));
      pos = next;
    }
    FUZZ_CHECK(part.data() + part.size() == cut_after(part.data(), end));
    if (p != 0) FUZZ_CHECK(holds_text(part));
    pos = part.data() + part.size();
  }
  while (pos < end) {
    const std::uint8_t* next = cut_after(pos, end);
    FUZZ_CHECK(!holds_text(std::span(pos, next)));
    pos = next;
  }
}

bool kludges_start_lines(std::span<const std::uint8_t> part) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] != 0x01) continue;
    std::size_t j = i;
    while (j > 0 && (part[j - 1] == 0x0A || part[j - 1] == 0x8D)) --j;
    if (j > 0 && part[j - 1] != kCr) return false;
  }
  return true;
}

// The stored text: whole blocks that fit a header's block count; no CR, LF,
// soft CR, kludge byte or NUL; no space beyond column 70; and every stored
// byte comes from the part in order (a line end from a CR or a broken space).
void check_text(std::span<const std::uint8_t> part, const HostText& text) {
  FUZZ_CHECK(text.text_blocks >= 1);
  FUZZ_CHECK(text.text_blocks + 1 <= 255);
  FUZZ_CHECK(text.bytes.size() == text.text_blocks * kHostBlockSize);
  std::size_t content = text.bytes.size();
  while (content > 0 && text.bytes[content - 1] == ' ') --content;
  FUZZ_CHECK(content <= part.size());
  std::size_t column = 0;
  std::size_t from = 0;
  for (std::size_t i = 0; i < content; ++i) {
    const std::uint8_t c = text.bytes[i];
    FUZZ_CHECK(c != kCr && c != 0x0A && c != 0x8D && c != 0x01 && c != 0);
    if (c == kHostLineEnd) {
      column = 0;
    } else {
      ++column;
      FUZZ_CHECK(c != ' ' || column <= 70);
    }
    while (from < part.size() && !(part[from] == c || (c == kHostLineEnd && (part[from] == kCr || part[from] == ' '))))
      ++from;
    FUZZ_CHECK(from < part.size());
    ++from;
  }
  // A SEEN-BY line at the start of the text is never stored. (A kludge in
  // mid-line joins what stands before it to the next line, so only where
  // every kludge starts its line do the stored lines show the lines given.)
  if (content >= 7 && kludges_start_lines(part)) {
    std::string head(text.bytes.begin(), text.bytes.begin() + 7);
    for (char& ch : head)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    FUZZ_CHECK(head != "SEEN-BY");
  }
}

// A FidoNet date "DD Mon YY  HH:MM:SS" (or with one space before the time)
// goes into the host header and back out with its day, month, year, hour and
// minute kept; the seconds become 00.
void check_date_round_trip(const FidoHeader& fido, const HostHeader& host) {
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const auto dt = fido.date_time_field();
  const std::string month(dt.begin() + 3, dt.begin() + 6);
  const std::size_t m = kMonths.find(month);
  if (m == std::string_view::npos || m % 3 != 0 || dt[2] != ' ' || dt[6] != ' ') return;
  const std::size_t time_at = (dt[9] == ' ' && dt[10] == ' ') ? 11 : 10;
  const FidoHeader back = build_fido_header(host, ondrix::config::ForumRecord(), "SYSOP");
  const auto out = back.date_time_field();
  FUZZ_CHECK(std::equal(dt.begin(), dt.begin() + 2, out.begin()));
  FUZZ_CHECK(std::equal(month.begin(), month.end(), out.begin() + 3));
  FUZZ_CHECK(std::equal(dt.begin() + 7, dt.begin() + 9, out.begin() + 7));
  FUZZ_CHECK(std::equal(dt.begin() + static_cast<std::ptrdiff_t>(time_at), dt.begin() + static_cast<std::ptrdiff_t>(time_at) + 5,
                        out.begin() + 11));
  FUZZ_CHECK(out[16] == ':' && out[17] == '0' && out[18] == '0');
}

// The import's one pass over a text finds what each search finds alone.
void check_facts(const FidoHeader& fido, std::span<const std::uint8_t> text) {
  constexpr std::string_view kOwn = "2:250/17";
  const TextFacts facts = gather_text_facts(fido, text, kOwn, true);
  FUZZ_CHECK(facts.charset == named_charset(text));
  FUZZ_CHECK(facts.msgid == msgid_of(text));
  FUZZ_CHECK(facts.own_origin == carries_own_origin(text, kOwn));
  FUZZ_CHECK(facts.identity == message_identity(fido, text));
  FUZZ_CHECK(classify_message(fido, facts) == classify_message(fido, text, kOwn));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  // A file shorter than a header has none to convert (the import reports it).
  if (size < FidoHeader::kSize) return 0;
  const FidoHeader fido = FidoHeader::from_bytes(file.first<FidoHeader::kSize>());
  FUZZ_CHECK(std::equal(fido.bytes().begin(), fido.bytes().end(), file.begin()));
  const HostHeader host = build_host_header(fido);
  check_host_header(fido, host);
  check_date_round_trip(fido, host);

  const auto body = file.subspan(FidoHeader::kSize);
  check_facts(fido, body_before_nul(body));
  const auto parts = split_body(body);
  check_parts(body, parts);
  for (const auto part : parts) check_text(part, convert_import_text(part));
  return 0;
}
