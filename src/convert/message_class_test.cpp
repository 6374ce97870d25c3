/*
 * Checks how attributes and body text together sort a message, and separately which tear and
 * origin lines count as ours. The first test runs classify_message over pairs of attributes and
 * sample bodies; the second calls carries_own_origin directly with near misses. Bodies are written
 * as strings and turned into bytes, with CR as the usual line end.
 */
#include "convert/message_class.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrix::exchange {
namespace {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

FidoHeader with_attributes(std::uint16_t attributes) {
  FidoHeader h;
  h.set_attributes(attributes);
  return h;
}

constexpr std::uint16_t kLocal = FidoHeader::kAttrLocal, kSent = FidoHeader::kAttrSent,
                        kPrivate = FidoHeader::kAttrPrivate;
const std::string kOurs = "Hi\r\r--- Ondrix v2.1\r * Origin: My Board (2:250/17)\rSEEN-BY: 250/17";
// It ends in the same address as kOurs, so only the tear line tells the two apart.
const std::string kOtherEditor = "Hi\r--- GoldED+/LNX 1.1.5\r * Origin: Elsewhere (2:250/17)\r";

TEST(MessageRules, ClassifiesByAttributesAndText) {
  // The same body kOurs gets three answers by its attributes: OwnOutgoing with Local, OwnReturned
  // without it, and Private as soon as that bit is set, even beside Local. The body with node 18
  // shows that our tear line alone is not enough.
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
  for (const auto& c : cases)
    EXPECT_EQ(classify_message(with_attributes(c.attributes), bytes(c.body), "2:250/17"), c.expected)
        << c.attributes << " " << c.body;
}

TEST(MessageRules, OwnOriginNeedsOurTearLineThenOriginEndingInOurAddress) {
  // The address must match from bracket to bracket: "21:1/100" is not found in "(21:1/100.17)",
  // nor "2:250/17" in "(12:250/17)". It must also close the line apart from blanks, and no other
  // text may stand between the tear line and the origin line.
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
  for (const auto& c : cases) EXPECT_EQ(carries_own_origin(bytes(c.body), c.address), c.ours) << c.body;
}

}  // namespace
}  // namespace ondrix::exchange
