#include "fido/message_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrix::exchange {
namespace {

using Bytes = std::vector<std::uint8_t>;
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The identity of a whole text, MSGID or not, is held against the one pass
// of the import in tests/testing/text_oracles_test.cpp.
TEST(MessageIdentity, MsgidValueAndItsIdentity) {
  EXPECT_EQ(msgid_of(bytes("x\r\x01MSGID:  21:1/100.17 65f3a100 \r\x01MSGID: 1:1/1 2\r")), "21:1/100.17 65f3a100");
  EXPECT_EQ(msgid_of(bytes("\x01MSGID:   \r\x01msgid: 2:250/1 abc\r")), "2:250/1 abc");  // an empty one does not count
  EXPECT_EQ(msgid_of(bytes("MSGID: 1:1/1 1\r")), "");
  EXPECT_NE(msgid_identity("2:250/1 0000abcd"), msgid_identity("2:250/1 0000abce"));
}

}  // namespace
}  // namespace ondrix::exchange
