/*
 * Runs tables of small message bodies through the plain searches and through gather_text_facts(),
 * expecting the same answer from both. A failure in just one of the two checks therefore tells
 * which side has moved. The helpers build a header with only the attributes or the subject filled
 * in, since each test needs no more. Nothing is read from disk, and each case stands alone.
 */
#include "testing/text_oracles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "convert/text_scan.h"
#include "fido/message_identity.h"

namespace ondrix::exchange {
namespace {

using Bytes = std::vector<std::uint8_t>;
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

FidoHeader with_attributes(std::uint16_t attributes) {
  FidoHeader h;
  h.set_attributes(attributes);
  return h;
}

FidoHeader with_subject(const std::string& subject) {
  FidoHeader h;
  // std::copy() does not check the room in the field, so the subject must fit it.
  std::copy(subject.begin(), subject.end(), h.subject_field().begin());
  return h;
}

// Every table below is held against the one pass of the import too.
TextFacts facts_of(const FidoHeader& header, const Bytes& body, std::string_view own_address) {
  return gather_text_facts(header, body, own_address, true);
}

// The literals are split after \x01 because a hex escape takes in every hex digit that follows:
// "\x01CHRS" would begin with the single byte 0x1C. "\x01MSGID" needs no split, M being no hex
// digit. The cases cover lower case, a missing blank, LF as line end, a missing line end and two
// kludge lines, where the first wins.
TEST(TextOracles, CharsetNamedByTheFirstChrsOrCharsetKludgeLine) {
  const struct {
    std::string body, name;
  } cases[] = {
      {"\x01MSGID: 2:5020/1 1\r\x01" "CHRS: UTF-8 4\rHi\r", "UTF-8"},
      {"\x01" "CHRS: cp866 2\r", "CP866"},
      {"\x01" "CHARSET: LATIN-1\r", "LATIN-1"},
      {"\x01" "CHRS:KOI8-R 2\n", "KOI8-R"},
      {"Hi\r\x01" "CHRS: CP850 2", "CP850"},
      {"\x01" "CHRS: CP866 2\r\x01" "CHRS: UTF-8 4\r", "CP866"},
      {"CHRS: UTF-8 4\r", ""},           // not a kludge line
      {"x \x01" "CHRS: UTF-8 4\r", ""},  // not at a line start
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(named_charset(bytes(c.body)), c.name) << c.body;
    EXPECT_EQ(facts_of(FidoHeader{}, bytes(c.body), "2:250/17").charset, c.name) << c.body;
  }
}

TEST(TextOracles, IdentityIsMsgidWhenThereIsOneElseHeaderAndTextWithoutRouteLines) {
  const std::string text = "Hello\rWorld\r--- X\r * Origin: Y (2:250/1)\r";
  // Checks the one-pass identity against the separate search on the way, so each id() in the
  // comparisons below tests both.
  const auto id = [](const std::string& subject, const std::string& body) {
    const std::uint64_t alone = message_identity(with_subject(subject), bytes(body));
    EXPECT_EQ(facts_of(with_subject(subject), bytes(body), "2:250/17").identity, alone) << body;
    return alone;
  };
  // One message by two routes: other SEEN-BY and PATH lines, same identity.
  EXPECT_EQ(id("Hi", text + "SEEN-BY: 250/1\r\x01PATH: 250/1\r"),
            id("Hi", "\x01" "CHRS: CP437 2\r" + text + "SEEN-BY: 250/1 5020/1\r\x01PATH: 5020/1 250/1\r"));
  // Without a MSGID the subject is part of the identity, and so is text added behind the origin
  // line.
  EXPECT_NE(id("Hi", text), id("Hi!", text));
  EXPECT_NE(id("Hi", text), id("Hi", text + "PS\r"));
  // With a MSGID only the MSGID counts.
  EXPECT_EQ(id("Hi", "\x01MSGID: 2:250/1 0000abcd\rone\r"), id("Other", "\x01MSGID:  2:250/1 0000abcd \rtwo\r"));
  // Pins the value itself, where the line above shows only that two messages agree, whatever their
  // subject, text and the blanks around the MSGID.
  EXPECT_EQ(id("Hi", "\x01MSGID: 2:250/1 0000abcd\rone\r"), msgid_identity("2:250/1 0000abcd"));
}

constexpr std::uint16_t kLocal = FidoHeader::kAttrLocal, kSent = FidoHeader::kAttrSent,
                        kPrivate = FidoHeader::kAttrPrivate;
// Ends without a CR after its SEEN-BY line, so a case that adds more lines has to begin with "\r".
const std::string kOurs = "Hi\r\r--- Ondrix v2.1\r * Origin: My Board (2:250/17)\rSEEN-BY: 250/17";
// Has our address in its origin line but another program's tear line, to show that the address
// alone does not make a message ours.
const std::string kOtherEditor = "Hi\r--- GoldED+/LNX 1.1.5\r * Origin: Elsewhere (2:250/17)\r";

// Neighbouring cases change one thing at a time. With kOtherEditor, adding Sent to Local turns
// Outgoing into Import; with kOurs, Sent makes no difference while Local is set, and dropping
// Local gives OwnReturned.
TEST(TextOracles, ClassifiesByAttributesAndText) {
  const struct {
    std::uint16_t attributes;
    std::string body;
    MessageClass expected;
  } cases[] = {
      {kLocal, kOurs, MessageClass::OwnOutgoing},
      {kLocal | kSent, kOurs, MessageClass::OwnOutgoing},
      {kLocal, kOtherEditor, MessageClass::Outgoing},         // waits for the tosser's scan
      {kLocal | kSent, kOtherEditor, MessageClass::Import},   // sent: an ordinary message
      {kPrivate, "Your password is SECRET123.\r", MessageClass::Private},
      {kPrivate | kLocal, kOurs, MessageClass::Private},
      {0, kOurs, MessageClass::OwnReturned},                  // the tosser cleared Local
      {kSent, kOurs + "\rSEEN-BY: 250/1\r\x01PATH: 250/1\r", MessageClass::OwnReturned},
      {0, "Hi\r--- Ondrix v2.1\r * Origin: Their Board (2:250/18)\r", MessageClass::Import},
      {0, kOtherEditor, MessageClass::Import},
      {0, "", MessageClass::Import},
  };
  for (const auto& c : cases) {
    const FidoHeader header = with_attributes(c.attributes);
    EXPECT_EQ(classify_message(header, bytes(c.body), "2:250/17"), c.expected) << c.attributes << " " << c.body;
    // This overload takes the facts already gathered instead of the body, and must come to the
    // same class.
    EXPECT_EQ(classify_message(header, facts_of(header, bytes(c.body), "2:250/17")), c.expected)
        << c.attributes << " " << c.body;
  }
}

// Most of the refusals are near misses: a point address against its boss, "12:250/17" against
// "2:250/17", a line in between, a tear line with text before or after it, and an address that
// does not end the origin line. The last case has no origin line at all.
TEST(TextOracles, OwnOriginNeedsOurTearLineThenOriginEndingInOurAddress) {
  const struct {
    std::string body, address;
    bool ours;
  } cases[] = {
      {"x\r--- Ondrix v2.1\r * Origin: B (21:1/100.17)\r", "21:1/100.17", true},
      {"x\r\n--- Ondrix v2.1\r\n * Origin: B (250/17)  \r\n", "250/17", true},  // LFs, trailing blanks
      {"--- Ondrix v2.1\r * Origin: B (2:250/17)", "2:250/17", true},            // at the very start and end
      {"x\r--- Ondrix v2.1\r * Origin: B (21:1/100.17)\r", "21:1/100", false},   // the boss is not the point
      {"x\r--- Ondrix v2.1\r * Origin: B (1:250/17)\r", "2:250/17", false},      // other zone
      {"x\r--- Ondrix v2.1\r * Origin: B (12:250/17)\r", "2:250/17", false},
      {"x\r--- Ondrix v2.1\rbetween\r * Origin: B (2:250/17)\r", "2:250/17", false},
      {"quoting --- Ondrix v2.1\r * Origin: B (2:250/17)\r", "2:250/17", false},
      {"x\r--- Ondrix v2.1 beta\r * Origin: B (2:250/17)\r", "2:250/17", false},
      {"x\r--- Ondrix v2.1\r * Origin: (2:250/17) elsewhere\r", "2:250/17", false},
      {"x\r--- Ondrix v2.1\r", "2:250/17", false},
  };
  for (const auto& c : cases) {
    // The address varies from case to case, so it goes to both searches along with the body; the
    // header plays no part and stays empty.
    EXPECT_EQ(carries_own_origin(bytes(c.body), c.address), c.ours) << c.body;
    EXPECT_EQ(facts_of(FidoHeader{}, bytes(c.body), c.address).own_origin, c.ours) << c.body;
  }
}

}  // namespace
}  // namespace ondrix::exchange
