#include "fido/message_identity.h"

#include <gtest/gtest.h>

#include "testing/exchange_run.h"

namespace ondrix::exchange {
namespace {

using test::Bytes;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

FidoHeader header(const std::string& subject) {
  return FidoHeader::from_bytes(test::fido_msg("Ann", "All", subject, ""));
}

TEST(MessageIdentity, MsgidWhenThereIsOneElseHeaderAndTextWithoutRouteLines) {
  const std::string text = "Hello\rWorld\r--- X\r * Origin: Y (2:250/1)\r";
  const auto id = [](const std::string& subject, const std::string& body) {
    return message_identity(header(subject), bytes(body));
  };
  // One message by two routes: other SEEN-BY and PATH lines, same identity.
  EXPECT_EQ(id("Hi", text + "SEEN-BY: 250/1\r\x01PATH: 250/1\r"),
            id("Hi", "\x01" "CHRS: CP437 2\r" + text + "SEEN-BY: 250/1 5020/1\r\x01PATH: 5020/1 250/1\r"));
  EXPECT_NE(id("Hi", text), id("Hi!", text));
  EXPECT_NE(id("Hi", text), id("Hi", text + "PS\r"));
  // With a MSGID only the MSGID counts.
  EXPECT_EQ(id("Hi", "\x01MSGID: 2:250/1 0000abcd\rone\r"), id("Other", "\x01MSGID:  2:250/1 0000abcd \rtwo\r"));
  EXPECT_EQ(id("Hi", "\x01MSGID: 2:250/1 0000abcd\rone\r"), msgid_identity("2:250/1 0000abcd"));
  EXPECT_NE(msgid_identity("2:250/1 0000abcd"), msgid_identity("2:250/1 0000abce"));
  EXPECT_EQ(msgid_of(bytes("x\r\x01MSGID: 21:1/100.17 65f3a100\r")), "21:1/100.17 65f3a100");
  EXPECT_EQ(msgid_of(bytes("MSGID: 1:1/1 1\r")), "");
}

}  // namespace
}  // namespace ondrix::exchange
