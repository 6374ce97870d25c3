// Both header conversions fed random headers, forum numbers and sysop
// names: whatever comes in, what goes out keeps the shape the other side
// relies on (tossers read C strings and fixed date positions; the board
// reads blank-padded fields and must never see an imported message flagged).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "convert/header_conversion.h"
#include "robustness/hostile.h"
#include "testing/fixed_bytes.h"

namespace ondrix::robustness {
namespace {

using exchange::FidoHeader;
using exchange::HostHeader;

// Random bytes, but often the shapes real headers have, so both the garbage
// and the near-valid paths are taken.
Bytes header_bytes(Rng& rng, std::size_t size) {
  Bytes b = rng.bytes(size);
  if (rng.percent(50))
    for (auto& c : b)
      if (rng.percent(40)) c = rng.percent(50) ? 0 : static_cast<std::uint8_t>(rng.percent(50) ? ' ' : 'a' + rng.below(26));
  return b;
}

// Imported headers are never flagged; their names are blank-padded capitals.
TEST(HostileHeaders, ImportedAreUnflaggedWithPaddedCapitals) {
  Rng rng(0x4EAD0001u);
  for (int i = 0; i < 5000; ++i) {
    Bytes raw = header_bytes(rng, FidoHeader::kSize);
    if (rng.percent(30)) {
      const std::string date = rng.pick(std::vector<std::string>{"05 jAn 92  13:45:10", "5 Jan 92 1:4", "31 Dec 99 23:59:59"});
      std::copy(date.begin(), date.end(), raw.begin() + 144);
    }
    const HostHeader h = exchange::build_host_header(testing::from_bytes<FidoHeader>(raw));
    SCOPED_TRACE(i);
    ASSERT_EQ(h.export_flag(), ' ');
    ASSERT_EQ(h.bytes()[HostHeader::kFlagByte], 0xE1);
    const std::pair<std::span<const std::uint8_t>, std::size_t> fields[] = {
        {h.from(), FidoHeader::kFrom}, {h.to(), FidoHeader::kTo}, {h.subject(), FidoHeader::kSubject}};
    for (const auto& [field, source] : fields) {
      ASSERT_TRUE(std::none_of(field.begin(), field.end(), [](std::uint8_t c) { return c == 0 || (c >= 'a' && c <= 'z'); }));
      // A name ends at its first NUL: behind it only blanks, never the garbage a tosser leaves there.
      const auto begin = raw.begin() + static_cast<std::ptrdiff_t>(source);
      const auto cut = static_cast<std::size_t>(std::find(begin, begin + 25, 0) - begin);
      ASSERT_TRUE(std::all_of(field.begin() + static_cast<std::ptrdiff_t>(cut), field.end(), [](std::uint8_t c) { return c == ' '; }))
          << "field from " << source << " keeps bytes behind its NUL";
    }
    const auto date = h.date();
    ASSERT_EQ(date[2], '-');
    ASSERT_EQ(date[5], '-');
    const std::string month(date.begin(), date.begin() + 2);
    static const std::set<std::string> months = {"--", "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12"};
    ASSERT_TRUE(months.count(month)) << month;
  }
}

// Whatever the base holds, exported headers have short NUL-ended names and a fixed date.
TEST(HostileHeaders, ExportedHoldNulEndedNamesAndFixedDate) {
  Rng rng(0x4EAD0002u);
  static const std::set<std::string> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", std::string(3, '\0')};
  for (int i = 0; i < 5000; ++i) {
    SCOPED_TRACE(i);
    Bytes raw = header_bytes(rng, HostHeader::kSize);
    if (rng.percent(20)) std::copy_n("SYSOP                    ", 25, raw.begin() + HostHeader::kFrom);
    config::ForumRecord forum;
    const Bytes numbers = rng.bytes(8);
    std::copy(numbers.begin(), numbers.end(), forum.bytes().begin() + config::ForumRecord::kOrigNode);
    const Bytes sysop = rng.bytes(rng.size(0, 300));
    const FidoHeader f = exchange::build_fido_header(testing::from_bytes<HostHeader>(raw), forum,
                                                     std::string(sysop.begin(), sysop.end()));
    const auto& b = f.bytes();
    // Each name is at most 25 bytes, then NULs to the end of its field.
    for (auto [at, width] : {std::pair{FidoHeader::kFrom, FidoHeader::kFromWidth},
                             std::pair{FidoHeader::kTo, FidoHeader::kToWidth},
                             std::pair{FidoHeader::kSubject, FidoHeader::kSubjectWidth}}) {
      ASSERT_TRUE(std::all_of(b.begin() + static_cast<std::ptrdiff_t>(at + 25), b.begin() + static_cast<std::ptrdiff_t>(at + width),
                              [](std::uint8_t c) { return c == 0; }))
          << "field at " << at << " runs past 25 bytes";
    }
    // "DD Mon YY  HH:MM:SS" and a NUL: the separators and the month sit where fixed-offset readers look.
    const auto dt = f.date_time_field();
    ASSERT_EQ(dt[2], ' ');
    ASSERT_EQ(dt[6], ' ');
    ASSERT_EQ(dt[9], ' ');
    ASSERT_EQ(dt[10], ' ');
    ASSERT_EQ(dt[13], raw[HostHeader::kTime + 2]);
    ASSERT_EQ(dt[19], 0);
    ASSERT_TRUE(months.count(std::string(dt.begin() + 3, dt.begin() + 6)));
    ASSERT_EQ(f.orig_node(), forum.orig_node());
    ASSERT_EQ(f.dest_node(), forum.dest_node());
    ASSERT_EQ(f.orig_net(), forum.orig_net());
    ASSERT_EQ(f.dest_net(), forum.dest_net());
    ASSERT_EQ(f.attributes() & FidoHeader::kAttrLocal, FidoHeader::kAttrLocal);
    ASSERT_EQ(f.attributes() & FidoHeader::kAttrSent, 0);
  }
}

}  // namespace
}  // namespace ondrix::robustness
