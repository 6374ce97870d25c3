/*
 * Compares the one-pass text search with the functions that each walk a message's text alone. The
 * helper builds a header and a body, gathers the facts with and without the identity, and checks
 * every field against the separate search for it. One test feeds it hand-picked texts under
 * several attribute words, the other random joins of fragments. No expected values are written
 * down: the separate functions are the reference, so a rule changed in the one pass has to change
 * in them too.
 */
#include "convert/text_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/text_conversion.h"
#include "testing/message_bytes.h"
#include "testing/random.h"
#include "testing/text_oracles.h"
#include "fido/message_identity.h"
#include "testing/fixed_bytes.h"

namespace ondrix::exchange {
namespace {

using namespace std::string_literals;
using test::Bytes;

// Copies by length, one byte for each char, so control characters and bytes above 0x7F reach the
// search as written.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The cases also use 2:250/170, which starts with the same characters but is another address.
constexpr std::string_view kOwn = "2:250/17";
// Held as a std::string so that the cases can join it to literals with +.
const std::string kTear(kTearLine);

// The one pass must find what each function that walks the text alone finds.
void expect_same_facts(const std::string& text, std::uint16_t attributes = 0) {
  FidoHeader header = testing::from_bytes<FidoHeader>(test::fido_msg("Ann", "All", "Subject", ""));
  header.set_attributes(attributes);
  const Bytes body = bytes(text);
  // Without the identity the other facts must come out the same, and the identity field must be 0.
  for (const bool with_identity : {false, true}) {
    const TextFacts f = gather_text_facts(header, body, kOwn, with_identity);
    EXPECT_EQ(f.charset, named_charset(body));
    EXPECT_EQ(f.msgid, msgid_of(body));
    EXPECT_EQ(f.own_origin, carries_own_origin(body, kOwn));
    EXPECT_EQ(classify_message(header, f), classify_message(header, body, kOwn));
    EXPECT_EQ(f.identity, with_identity ? message_identity(header, body) : 0);
  }
  // With the attributes fixed to the local flag, whatever the caller passed, this result varies
  // with the text alone.
  FidoHeader local = header;
  local.set_attributes(FidoHeader::kAttrLocal);
  EXPECT_EQ(gather_text_facts(local, body, kOwn, false).own_tear_line, is_own_outgoing(local, body));
}

TEST(TextFacts, OnePassFindsWhatEachSearchFindsAlone) {
  const std::string origin = " * Origin: My Board (2:250/17)";
  // A literal is split after \x01 where a hex digit follows, since "\x01CHRS" would take the C
  // into the escape; "\x01MSGID" needs no split. The last case puts \x01 in place of the tear
  // line's first character.
  const std::string cases[] = {
      "",
      "\r",
      "\n\r\n",
      "Hello\rWorld",
      // Kludges anywhere, the first of each kind counting, any case.
      "\x01" "CHRS: LATIN-1 2\rText\r\x01" "CHRS: UTF-8 4\r",
      "Text\r\x01" "chrs:   koi8-r  2\r",
      "\x01" "CHARSET: CP866\r\x01" "CHRS: LATIN-1 2\r",
      "\x01" "CHRS:\r\x01" "CHRS: LATIN-1 2\r",  // an empty one counts too
      "\x01MSGID:   \r\x01MSGID: 2:250/1 abc \rText\r",  // an empty one does not
      "Text\r\x01msgid: 2:250/1 1234abcd\r",
      "\x01MSGID: 2:250/1 1\n\x01MSGID: 2:250/1 2\r",
      "\x01MSGID:\r",
      "\x01MSGID",
      "MSGID: not a kludge\r",
      "mid\x01MSGID: 1:1/1 1\r",
      // SEEN-BY lines, with LF and 0x8D inside and any case.
      "Text\rSEEN-BY: 250/1\rseen-by: 250/2\rSEEN\n-BY: 3\rSEEN\x8D-BY: 4\r",
      "SEEN-B\rY\r",
      // Our tear line and origin, whole, cut, with blank lines and blanks between.
      "Hi\r" + kTear + "\r" + origin + "\rSEEN-BY: 250/17",
      "Hi\r" + kTear + "\r\n\r" + origin + "   \r",
      "Hi\r" + kTear + "\n" + origin,
      "Hi\r" + kTear,
      "Hi\r" + kTear + "\r",
      "Hi\r" + kTear + " \r" + origin + "\r",
      "Hi\r " + kTear + "\r" + origin + "\r",
      "Hi\r" + kTear + "\r" + kTear + "\r" + origin + "\r",
      "Hi\r" + kTear + "\rText\r" + origin + "\r",
      "Hi\r" + kTear + "\r * Origin: (2:250/17)\r",
      "Hi\r" + kTear + "\r * Origin: My Board (2:250/170)\r",
      "Hi\r" + kTear + "\r * Origin:(2:250/17)\r",
      "Hi\r" + kTear + "\r" + origin + "x\r",
      "x" + kTear + "\r" + origin,
      std::string("\x01").append(kTear, 1) + "\r" + origin,
  };
  for (const std::string& c : cases) {
    // PrintToString escapes control characters, so a failing text can be read in the output.
    SCOPED_TRACE(::testing::PrintToString(c));
    for (std::uint16_t attributes :
         {std::uint16_t{0}, FidoHeader::kAttrLocal, std::uint16_t(FidoHeader::kAttrLocal | FidoHeader::kAttrSent),
          FidoHeader::kAttrSent, FidoHeader::kAttrPrivate})
      expect_same_facts(c, attributes);
  }
}

TEST(TextFacts, RandomTextsGiveTheSameFactsAsEachSearch) {
  // The fixed seed makes a failing round come out the same on the next run.
  testing::Rng rng(4711);
  // Whole lines, halves and lone line ends, so that joins both complete and break a line:
  // "\x01MSGID: " followed by "2:250/1 1a" gives a full kludge, followed by "\r" an empty one.
  const std::vector<std::string> pieces = {
      "x", "word ", "\r", "\n", "\r\n", "\x8D", " ", "\x01", "\x01MSGID: ", "2:250/1 1a", "\x01" "CHRS: ",
      "LATIN-1 2", "\x01" "charset:", "SEEN-BY: 1/2", "seen-by", kTear, " * Origin: B (2:250/17)",
      " * Origin: B (2:250/18)", "(2:250/17)", "  ", "\xE3", "\xFF"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const std::size_t count = rng.size(0, 40);
    for (std::size_t k = 0; k < count; ++k) text += rng.pick(pieces);
    SCOPED_TRACE(round);
    expect_same_facts(text, rng.percent(50) ? FidoHeader::kAttrLocal : 0);
    // Ends at the first failing round, which would otherwise be buried under reports from later
    // ones.
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace ondrix::exchange
