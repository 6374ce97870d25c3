/*
 * Checks both header builders against raw bytes laid out by hand, so that a field at a wrong
 * offset shows up. The helpers fido and host_block write the two layouts by position, and host and
 * forum build the export's input on top of them. Whole-block tests pin every byte of one header in
 * each direction, tables then go through the name, date and month rules, and a last test sends a
 * header out and back in.
 */
#include "convert/header_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fido/fixed_fields.h"
#include "platform/ascii.h"
#include "testing/fixed_bytes.h"
#include "testing/message_bytes.h"

namespace ondrix::exchange {
namespace {

using namespace std::string_literals;

using test::Bytes;
using test::padded;
using test::put;

// Lays the texts into a zeroed 190-byte header at their offsets. Nothing is trimmed at a NUL, so a
// test can place leftovers behind one.
FidoHeader fido(const std::string& from, const std::string& to, const std::string& subject,
                const std::string& date_time) {
  Bytes raw(190, 0);
  put(raw, 0, from);
  put(raw, 36, to);
  put(raw, 72, subject);
  put(raw, 144, date_time);
  raw[186] = 0x08;  // attributes and addresses are not carried over
  raw[172] = 0x34;
  return testing::from_bytes<FidoHeader>(raw);
}

// The block as the host base lays it out; number and block count stay zero.
Bytes host_block(const std::string& date, const std::string& time, const std::string& to,
                 const std::string& from, const std::string& subject) {
  Bytes b(128, 0);
  b[0] = ' ';
  put(b, 10, date);
  put(b, 18, time);
  put(b, 23, padded(to, 25));
  b[57] = ' ';
  put(b, 58, padded(from, 25));
  put(b, 83, padded(subject, 25));
  put(b, 108, std::string(12, ' '));
  b[120] = 0xE1;
  b[121] = ' ';
  return b;
}

Bytes bytes_of(const HostHeader& h) { return Bytes(h.bytes().begin(), h.bytes().end()); }
Bytes bytes_of(const FidoHeader& h) { return Bytes(h.bytes().begin(), h.bytes().end()); }

TEST(BuildHostHeader, WholeBlockByteExact) {
  const FidoHeader in = fido("Sysop", "All", "Re: new files", "05 Jan 92 13:45:10");
  EXPECT_EQ(bytes_of(build_host_header(in)),
            host_block("01-05-92", "13:45", "ALL", "SYSOP", "RE: NEW FILES"));
}

// The casing is ASCII only, so bytes such as 0x84 come through unchanged.
TEST(BuildHostHeader, NamesEndAtFirstNulAndKeepTwentyFiveBytes) {
  // The s suffix on the literal with a NUL inside is needed: without it the std::string would end
  // at "Bob" and the leftovers would not be tested.
  const struct {
    std::string field;  // FidoNet from name, as stored
    std::string host;   // the 25-byte host From field
  } cases[] = {
      {"Sysop", padded("SYSOP", 25)},
      // Leftovers behind the NUL (as crashmail leaves them) are not copied.
      {"Bob\0garbage here"s, padded("BOB", 25)},
      {std::string(30, 'n') + "!", std::string(25, 'N')},
      {"J\x84rg M\x94ller", padded("J\x84RG M\x94LLER", 25)},
      {"", std::string(25, ' ')},
  };
  for (const auto& c : cases) {
    const HostHeader h = build_host_header(fido(c.field, "x", "y", "05 Jan 92 13:45:10"));
    EXPECT_EQ(field_to_string(h.from()), c.host);
  }
  const std::string long_subject = "A subject well beyond twenty-five characters";
  const HostHeader h = build_host_header(fido("a", "b", long_subject, "05 Jan 92 13:45:10"));
  EXPECT_EQ(field_to_string(h.subject()), platform::ascii::upper_case(long_subject.substr(0, 25)));
  EXPECT_EQ(field_to_string(h.to()), padded("B", 25));
}

TEST(BuildHostHeader, DateAndTime) {
  // Position 9 matters only together with position 10, so "92x13" still gives 13:45, while " X"
  // leaves the start at 10 and gives "X13:4". An empty text copies its NULs for day, year and
  // time, and only the dashes are left in the date.
  const struct {
    std::string date_time;
    std::string date, time;
  } cases[] = {
      {"05 Jan 92 13:45:10", "01-05-92", "13:45"},
      {"05 JAN 92 13:45:10", "01-05-92", "13:45"},
      {"05 jan 92 13:45:10", "01-05-92", "13:45"},
      {"31 Dec 99 23:59:00", "12-31-99", "23:59"},
      {"05 Xyz 92 13:45:10", "---05-92", "13:45"},
      {"05 \0\0\0 92 13:45:10"s, "---05-92", "13:45"},
      // The two-space form of FTS-0001 and of crashmail.
      {"05 Jan 92  13:45:10", "01-05-92", "13:45"},
      {"22 Dec 26  01:56:59", "12-22-26", "01:56"},
      // Only two spaces move the time; anything else is read at position 10.
      {"05 Jan 92 X13:45:10", "01-05-92", "X13:4"},
      {"05 Jan 92x13:45:10", "01-05-92", "13:45"},
      {"", "---\0\0-\0\0"s, "\0\0\0\0\0"s},
  };
  for (const auto& c : cases) {
    const HostHeader h = build_host_header(fido("a", "b", "c", c.date_time));
    EXPECT_EQ(field_to_string(h.date()), c.date) << c.date_time;
    EXPECT_EQ(field_to_string(h.time()), c.time) << c.date_time;
  }
}

// Three of the numbers are above 32767, so a net or node handled as a signed 16-bit value would
// show. All four differ, which exposes a swap.
config::ForumRecord forum() {
  config::ForumRecord f;
  f.set_orig_net(40000);
  f.set_orig_node(33000);
  f.set_dest_net(65535);
  f.set_dest_node(1);
  return f;
}

HostHeader host(const std::string& from, const std::string& date = "07-04-92",
                const std::string& time = "13:05") {
  Bytes b = host_block(date, time, "ALL", "", "RE: NEW FILES");
  // The name overwrites a blank From field, so a short one such as "BOB" ends up blank-padded. A
  // test that wants other padding passes all 25 bytes itself.
  put(b, 58, from);
  b[121] = 'E';
  return testing::from_bytes<HostHeader>(b);
}

TEST(BuildFidoHeader, WholeHeaderByteExact) {
  // Starting from zeros also checks that the builder leaves every byte not set below at zero.
  Bytes expected(190, 0);
  put(expected, 0, "John Doe");
  put(expected, 36, "All");
  put(expected, 72, "Re: New Files");
  put(expected, 144, "04 Jul 92  13:05:00");
  const struct {
    std::size_t at;
    std::uint16_t v;
  } numbers[] = {{166, 1}, {168, 33000}, {172, 40000}, {174, 65535}, {186, 0x0100}};
  // Numbers are stored low byte first: 33000 is 0x80E8, so 0xE8 goes to offset 168 and 0x80 to
  // 169.
  for (const auto& n : numbers) {
    expected[n.at] = static_cast<std::uint8_t>(n.v & 0xFF);
    expected[n.at + 1] = static_cast<std::uint8_t>(n.v >> 8);
  }
  EXPECT_EQ(bytes_of(build_fido_header(host(padded("SYSOP", 25)), forum(), "JOHN DOE")), expected);
}

TEST(BuildFidoHeader, SenderNameAndSysopRule) {
  // The replacement needs the exact upper-case, blank-padded name; the lower-case and the
  // NUL-padded sender both come out as "Sysop". Proper-casing lowers letters inside a word, hence
  // "Ann Mckay". Leading blanks stay, while trailing control bytes go with the blanks behind them.
  const struct {
    std::string host_from, sysop_name, fido_from;
  } cases[] = {
      {padded("SYSOP", 25), "JOHN DOE", "John Doe"},
      {padded("SYSOP", 25), "Ann McKay", "Ann Mckay"},
      {padded("sysop", 25), "JOHN DOE", "Sysop"},
      {padded("SYSOP", 25, '\0'), "JOHN DOE", "Sysop"},
      {padded("SYSOP", 25), "A VERY LONG SYSOP NAME INDEED", "A Very Long Sysop Name In"},
      {padded("SYSOP", 25), "", ""},
      {padded("  BOB", 25), "JOHN DOE", "  Bob"},
      {padded("BOB\x01\x1F", 25), "JOHN DOE", "Bob"},
      {std::string(25, 'X'), "JOHN DOE", "X" + std::string(24, 'x')},
  };
  for (const auto& c : cases) {
    const FidoHeader h = build_fido_header(host(c.host_from), forum(), c.sysop_name);
    // The comparison covers the whole 36-byte field, so stray bytes behind the name would fail it.
    EXPECT_EQ(field_to_string(h.from_field()), padded(c.fido_from, 36, '\0'))
        << c.host_from << " / " << c.sysop_name;
  }
}

TEST(BuildFidoHeader, MonthNames) {
  // A blank may lead the digits but not follow them. "-1" is refused because the number is parsed
  // as unsigned, and "13" and "00" parse but lie outside 1 to 12.
  const struct {
    std::string month;
    std::string name;  // at positions 3..5
  } cases[] = {
      {"01", "Jan"}, {"12", "Dec"}, {" 7", "Jul"}, {"13", "\0\0\0"s}, {"00", "\0\0\0"s},
      {"1X", "\0\0\0"s}, {"7 ", "\0\0\0"s}, {"  ", "\0\0\0"s}, {"-1", "\0\0\0"s},
  };
  for (const auto& c : cases) {
    const FidoHeader h = build_fido_header(host("BOB", c.month + "-04-92"), forum(), "");
    // The rest of the date-time text is filled as usual.
    EXPECT_EQ(field_to_string(h.date_time_field()), "04 " + c.name + " 92  13:05:00" + "\0"s) << c.month;
  }
}

TEST(HeaderConversion, ExportedDateAndNamesReadBackByTheImport) {
  // The export writes "30 Nov 25  23:07:00" with two spaces, so the import must read the time from
  // position 11. The names survive only because they are upper case to begin with: the export
  // makes them "Mary Jones", and the import raises them again.
  const FidoHeader out = build_fido_header(host(padded("MARY JONES", 25), "11-30-25", "23:07"), forum(), "");
  const HostHeader back = build_host_header(out);
  EXPECT_EQ(field_to_string(back.date()), "11-30-25");
  EXPECT_EQ(field_to_string(back.time()), "23:07");
  EXPECT_EQ(field_to_string(back.from()), padded("MARY JONES", 25));
  EXPECT_EQ(field_to_string(back.subject()), padded("RE: NEW FILES", 25));
  EXPECT_EQ(back.export_flag(), ' ');
}

}  // namespace
}  // namespace ondrix::exchange
