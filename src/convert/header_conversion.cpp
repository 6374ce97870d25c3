/*
 * Translates message headers between the FidoNet layout and the host base's fixed-width block, in
 * both directions. Names pass through one of two copy_name overloads, upper-cased on the way in
 * and proper-cased on the way out. Dates are re-ordered between "DD Mon YY" and "MM-DD-YY" with
 * kMonths as the shared table. Neither builder reports errors: names too long are cut, and a month
 * that cannot be read leaves its place without a value.
 */
#include "convert/header_conversion.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <string>

#include "fido/fixed_fields.h"
#include "platform/ascii.h"

namespace ondrix::exchange {

namespace {

// The index plus one is the month number. The spelling must stay proper-cased, since the import
// compares it with proper-cased text.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Upper-cased name up to its first NUL; the host field keeps its spaces
// where the name is shorter (tossers leave garbage behind the NUL).
void copy_name(std::span<const std::uint8_t> fido_field, std::span<std::uint8_t> host_field) {
  std::fill(host_field.begin(), host_field.end(), std::uint8_t{' '});
  const std::string name = platform::ascii::upper_case(cut_at_nul(field_to_string(fido_field)));
  std::copy_n(name.begin(), std::min(name.size(), host_field.size()), host_field.begin());
}

// Proper-cased, with trailing bytes of 0x20 or below dropped; the FidoNet
// field keeps its NULs behind.
void copy_name(std::span<const std::uint8_t, HostHeader::kNameWidth> host_field,
               std::span<std::uint8_t> fido_field) {
  // The cast in the loop below matters where char is signed: a trailing 0x94 would be negative
  // there, count as below 0x20 and be dropped from the name.
  std::string name = platform::ascii::proper_case(field_to_string(host_field));
  while (!name.empty() && static_cast<std::uint8_t>(name.back()) <= 0x20) name.pop_back();
  string_to_field(name, fido_field);
}

// The two month digits of the host date: leading blanks, then digits only.
int host_month(std::uint8_t a, std::uint8_t b) {
  const char text[2] = {static_cast<char>(a), static_cast<char>(b)};
  const char* first = text;
  while (first != std::end(text) && *first == ' ') ++first;
  unsigned value = 0;
  // The parse must reach the end of both bytes: " 7" gives 7, but "7 " and "1X" stop early and
  // give 0. Two blanks leave nothing to parse and also give 0, which callers take as no month.
  const auto [end, error] = std::from_chars(first, std::end(text), value);
  return error == std::errc() && end == std::end(text) ? static_cast<int>(value) : 0;
}

}  // namespace

HostHeader build_host_header(const FidoHeader& fido) {
  HostHeader host;
  auto b = host.bytes();
  copy_name(fido.from_field(), host.from());
  copy_name(fido.to_field(), host.to());
  copy_name(fido.subject_field(), host.subject());

  b[HostHeader::kExportFlag] = ' ';
  b[HostHeader::kFirstByte] = ' ';
  b[HostHeader::kFlagByte] = HostHeader::kFlagByteValue;
  b[HostHeader::kBoardSpace] = ' ';
  std::fill_n(b.begin() + HostHeader::kBoardText, HostHeader::kBoardTextWidth, std::uint8_t{' '});

  const auto dt = fido.date_time_field();
  auto date = host.date();
  // Positions 2 and 5 are not written again and keep these dashes as separators. With an unknown
  // month, positions 0 and 1 keep them too: "05 Xyz 92" becomes "---05-92".
  std::fill(date.begin(), date.end(), std::uint8_t{'-'});
  // Proper-casing lets "JAN" and "jan" match the table as well.
  const std::string month = platform::ascii::proper_case(field_to_string(dt.subspan(3, 3)));
  for (std::size_t m = 0; m < kMonths.size(); ++m) {
    if (month == kMonths[m]) {
      date[0] = static_cast<std::uint8_t>('0' + (m + 1) / 10);
      date[1] = static_cast<std::uint8_t>('0' + (m + 1) % 10);
    }
  }
  date[3] = dt[0];
  date[4] = dt[1];
  date[6] = dt[7];
  date[7] = dt[8];

  // "DD Mon YY  HH:MM:SS" (two spaces) puts the hour one position later.
  const std::size_t time_at = (dt[9] == ' ' && dt[10] == ' ') ? 11 : 10;
  // The host field has room for HH:MM only, so the seconds are lost.
  std::copy_n(dt.begin() + static_cast<std::ptrdiff_t>(time_at), HostHeader::kTimeWidth,
              host.time().begin());
  return host;
}

FidoHeader build_fido_header(const HostHeader& host, const config::ForumRecord& forum,
                             std::string_view sysop_name) {
  FidoHeader fido;
  using Field = std::span<const std::uint8_t, HostHeader::kNameWidth>;
  // The fixed-extent span type selects the proper-casing copy_name; a span of dynamic extent would
  // go to the upper-casing one.
  copy_name(Field(host.to().data(), HostHeader::kNameWidth), fido.to_field());
  copy_name(Field(host.subject().data(), HostHeader::kNameWidth), fido.subject_field());

  static constexpr std::string_view kSysop = "SYSOP                    ";
  // All 25 bytes must match, blanks included, so "sysop" or a name padded with NULs is kept as an
  // ordinary sender.
  if (field_to_string(host.from()) == kSysop) {
    // The sysop name goes through a field of host width, so it gets the same cut at 25 bytes and
    // the same casing as any other sender. The NULs behind a shorter name are dropped by
    // copy_name.
    std::array<std::uint8_t, HostHeader::kNameWidth> sysop{};
    string_to_field(sysop_name, sysop);
    copy_name(Field(sysop), fido.from_field());
  } else {
    copy_name(Field(host.from().data(), HostHeader::kNameWidth), fido.from_field());
  }

  fido.set_dest_node(forum.dest_node());
  fido.set_orig_node(forum.orig_node());
  fido.set_orig_net(forum.orig_net());
  fido.set_dest_net(forum.dest_net());
  fido.set_attributes(FidoHeader::kAttrLocal);

  // "DD Mon YY  HH:MM:SS" and one NUL.
  const auto date = host.date();
  const auto time = host.time();
  auto dt = fido.date_time_field();
  dt[0] = date[3];
  dt[1] = date[4];
  dt[2] = ' ';
  const int month = host_month(date[0], date[1]);
  // Without a valid month the three bytes keep the NULs of the fresh header, and the rest of the
  // date is still written.
  if (month >= 1 && month <= 12) {
    const std::string_view name = kMonths[static_cast<std::size_t>(month - 1)];
    std::copy(name.begin(), name.end(), dt.begin() + 3);
  }
  dt[6] = ' ';
  dt[7] = date[6];
  dt[8] = date[7];
  dt[9] = ' ';
  dt[10] = ' ';
  // The time fills positions 11 to 15. The host keeps no seconds, so ":00" is put behind it.
  std::copy(time.begin(), time.end(), dt.begin() + 11);
  dt[16] = ':';
  dt[17] = '0';
  dt[18] = '0';
  return fido;
}

}  // namespace ondrix::exchange
