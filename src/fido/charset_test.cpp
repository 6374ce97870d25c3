#include "fido/charset.h"

#include <gtest/gtest.h>

#include "testing/random.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ondrix::exchange {
namespace {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Charset, FidoNetNamesToIconvNames) {
  const struct {
    std::string fidonet, iconv;
  } cases[] = {{"CP437", ""}, {"IBMPC", ""}, {"ASCII", ""}, {"", ""},   {"LATIN-1", "LATIN1"},
               {"LATIN-2", "LATIN2"}, {"UTF-8", "UTF-8"}, {"cp866", "CP866"}, {"MAC", "MACINTOSH"}};
  for (const auto& c : cases) EXPECT_EQ(iconv_name(c.fidonet), c.iconv) << c.fidonet;
  EXPECT_NE(ToCp437::open("CP866"), nullptr);
  EXPECT_EQ(ToCp437::open("NO-SUCH-CHARSET"), nullptr);
}

Bytes to_cp437(const std::string& charset, const std::vector<std::string>& pieces) {
  auto c = ToCp437::open(charset);
  EXPECT_NE(c, nullptr);
  Bytes out;
  for (std::size_t i = 0; i < pieces.size(); ++i) c->convert(bytes(pieces[i]), out, i + 1 == pieces.size());
  return out;
}

TEST(Charset, ConvertsToCp437BytesWithPiAndUnknownsAsQuestionMarks) {
  // M u-umlaut ller, i grave, pi, euro sign, a CJK character, then line ends and a kludge byte.
  EXPECT_EQ(to_cp437("UTF-8", {"M\xC3\xBCller \xC3\xAC \xCF\x80 \xE2\x82\xAC \xE4\xB8\xAD\r\n\x01"}),
            bytes("M\x81ller \x8D ? EUR ?\r\n\x01"));
  // CP866: capital En (0x8D), small u (0xE3).
  EXPECT_EQ(to_cp437("CP866", {"\x8D\xE3 x\r"}), bytes("Nu x\r"));
  // A UTF-8 character cut between two pieces is still one character.
  EXPECT_EQ(to_cp437("UTF-8", {"a\xC3", "\xBC" "b"}), bytes("a\x81" "b"));
  // Bytes that are no character, and a character cut by the end of the text.
  EXPECT_EQ(to_cp437("UTF-8", {"a\xFF" "b\xC3"}), bytes("a?b?"));
}

TEST(Charset, AnyBytesInAnyPiecesGiveTheSameTextAndNeverALineEndByte) {
  testing::Rng rng(0xC4A25E7u);
  for (const std::string charset : {"UTF-8", "CP866", "KOI8-R", "LATIN1"}) {
    for (int round = 0; round < 40; ++round) {
      // Mostly valid UTF-8 around random bytes, so both paths are taken.
      Bytes in;
      for (std::size_t n = rng.size(0, 600); n > 0; --n) {
        if (rng.percent(30)) in.push_back(rng.byte());
        else {
          static const std::string pieces[] = {"\xC3\xBC", "\xCF\x80", "\xE2\x82\xAC", "a", "\r", "\xE3\x81\x8D"};
          const std::string& p = pieces[rng.below(6)];
          in.insert(in.end(), p.begin(), p.end());
        }
      }
      const auto whole = ToCp437::open(charset);
      ASSERT_NE(whole, nullptr);
      Bytes one;
      whole->convert(in, one, true);
      const auto pieced = ToCp437::open(charset);
      Bytes many;
      for (std::size_t at = 0; at < in.size();) {
        const std::size_t n = std::min(in.size() - at, rng.size(0, 7));
        pieced->convert(std::span(in).subspan(at, n), many, false);
        at += n;
      }
      pieced->convert({}, many, true);
      EXPECT_EQ(many, one) << charset << " round " << round;
      EXPECT_EQ(std::count(one.begin(), one.end(), 0xE3), 0) << charset;
    }
  }
}

}  // namespace
}  // namespace ondrix::exchange
