/*
 * Checks the charset name mapping and the conversion to CP437, first on fixed byte strings, then
 * on random ones. A converter carries a cut character from one convert() call to the next, so each
 * text gets a fresh converter and sets `last` on its final call. The random test knows no expected
 * text: it compares a text converted whole with the same text converted in small pieces.
 */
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

// Matching ignores case, and a name without a rule of its own passes through in capitals, as
// "cp866" shows.
TEST(Charset, FidoNetNamesToIconvNames) {
  const struct {
    std::string fidonet, iconv;
  } cases[] = {{"CP437", "CP437"}, {"IBMPC", "CP437"}, {"ASCII", ""}, {"", ""},   {"LATIN-1", "LATIN1"},
               {"LATIN-2", "LATIN2"}, {"UTF-8", "UTF-8"}, {"cp866", "CP866"}, {"MAC", "MACINTOSH"}};
  for (const auto& c : cases) EXPECT_EQ(iconv_name(c.fidonet), c.iconv) << c.fidonet;
  EXPECT_NE(ToCp437::open("CP866"), nullptr);
  // CP437 needs no iconv descriptor: its converter holds three nulls, which is different from a
  // null converter.
  EXPECT_NE(ToCp437::open("CP437"), nullptr);
  EXPECT_EQ(ToCp437::open("NO-SUCH-CHARSET"), nullptr);
}

TEST(Charset, ConvertsToCp437WithPiAndWhatHasNoPlaceAsQuestionMarks) {
  const struct {
    const char* why;
    std::string charset;
    std::vector<std::string> pieces;
    // Latin letters CP437 lacks come from the converter's own table; "EUR" and the Cyrillic "Nu"
    // come from iconv's transliteration.
    std::string cp437;
  } cases[] = {
      // M u-umlaut ller, i grave, pi, euro sign, a CJK character, then line ends and a kludge byte.
      {"UTF-8", "UTF-8", {"M\xC3\xBCller \xC3\xAC \xCF\x80 \xE2\x82\xAC \xE4\xB8\xAD\r\n\x01"},
       "M\x81ller \x8D ? EUR ?\r\n\x01"},
      {"CP866: capital En is 0x8D, small u 0xE3", "CP866", {"\x8D\xE3 x\r"}, "Nu x\r"},
      {"a UTF-8 character cut between two pieces is one", "UTF-8", {"a\xC3", "\xBC" "b"}, "a\x81" "b"},
      {"bytes that are no character, one cut at the end", "UTF-8", {"a\xFF" "b\xC3"}, "a?b?"},
      // Declared CP437: 0x8D is i grave, 0xE3 pi; every other byte as it is.
      {"CP437", "CP437", {"\x81\x8D\xE3\x01\r\n\xFF"}, "\x81\x8D?\x01\r\n\xFF"},
      // Letters CP437 lacks become their base letters; those it has stay.
      {"Czech in UTF-8", "UTF-8", {"P\xC5\x99\xC3\xADli\xC5\xA1 \xC4\x8C" "erm\xC3\xA1k"}, "Pr\xA1lis Cerm\xA0k"},
      {"Czech in Latin-2", "LATIN2", {"\xF8\xC8\xB9\xE1"}, "rCs\xA0"},
      {"Polish, Vietnamese, Latin-1 letters CP437 lacks", "UTF-8",
       {"\xC5\x81\xC3\xB3" "d\xC5\xBA Vi\xE1\xBB\x87t \xC3\x83\xC3\xB8"}, "L\xA2" "dz Viet Ao"},
      {"a combining mark goes, its letter stays", "UTF-8", {"e\xCC\x81!"}, "e!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto converter = ToCp437::open(c.charset);
    ASSERT_NE(converter, nullptr);
    Bytes out;
    // With the pieces "a\xC3" and "\xBC" "b", the 0xC3 waits in the carry and joins 0xBC to give
    // 0x81. Were `last` set on the first piece, it would become "?" instead.
    for (std::size_t i = 0; i < c.pieces.size(); ++i) converter->convert(bytes(c.pieces[i]), out, i + 1 == c.pieces.size());
    EXPECT_EQ(out, bytes(c.cp437));
  }
}

TEST(Charset, AnyBytesInAnyPiecesGiveTheSameTextAndNeverALineEndByte) {
  testing::Rng rng(0xC4A25E7u);
  for (const std::string charset : {"UTF-8", "CP866", "KOI8-R", "LATIN1", "CP437"}) {
    for (int round = 0; round < 40; ++round) {
      // Mostly valid UTF-8 around random bytes, so both paths are taken.
      Bytes in;
      for (std::size_t n = rng.size(0, 600); n > 0; --n) {
        if (rng.percent(30)) in.push_back(rng.byte());
        else {
          // Pi is 0xE3 in CP437, and "\xE3\x81\x8D" starts with that byte raw, so the line end
          // byte can arise from a conversion as well as from a plain copy.
          static const std::string pieces[] = {"\xC3\xBC", "\xCF\x80", "\xE2\x82\xAC", "a", "\r", "\xE3\x81\x8D",
                                               "\xC5\x99", "e\xCC\x81"};
          const std::string& p = pieces[rng.below(std::size(pieces))];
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
        // Pieces of at most 7 bytes cut the longer sequences at varying places; a size of 0 makes
        // an empty piece, which must change nothing.
        const std::size_t n = std::min(in.size() - at, rng.size(0, 7));
        pieced->convert(std::span(in).subspan(at, n), many, false);
        at += n;
      }
      // No bytes are left here, but a character cut at the very end of the text may still sit in
      // the carry; this call flushes it, as the single call above did.
      pieced->convert({}, many, true);
      EXPECT_EQ(many, one) << charset << " round " << round;
      EXPECT_EQ(std::count(one.begin(), one.end(), 0xE3), 0) << charset;
    }
  }
}

}  // namespace
}  // namespace ondrix::exchange
