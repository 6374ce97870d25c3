/*
 * The tests pin, byte for byte, how FidoNet bodies become padded host text blocks, how long bodies
 * are cut into parts, how host text goes back out, and how the program's own outgoing messages are
 * told apart. Hand-worked tables list only the bytes written, and stored() adds the padding each
 * result must have. Seeded random bodies are checked against one_byte_at_a_time, a slow second
 * statement of the same rules, so a change to a byte rule must be made there too. The split tests
 * judge what lies between parts with holds_text, which is itself checked against the slow version.
 * The last tests feed the output of export_trailer to is_own_outgoing, which ties the tear line
 * written to the one recognised.
 */
#include "convert/text_conversion.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "config/forum_record.h"
#include "convert/header_conversion.h"
#include "platform/ascii.h"
#include "testing/fixed_bytes.h"
#include "testing/random.h"
#include "testing/text_oracles.h"

namespace ondrix::exchange {
namespace {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;

// Goes by the string's length, so a NUL inside is carried along, provided the literal has the s
// suffix; a plain literal would end at its first NUL.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string text(std::span<const std::uint8_t> b) { return std::string(b.begin(), b.end()); }

// Host text as the import stores it: the written bytes, then spaces to whole blocks.
std::string stored(const std::string& written) {
  std::string s = written;
  // Adding 1 after the division gives a text that fills its blocks exactly one more block of
  // blanks: 127 bytes become 128, but 128 become 256.
  s.resize((written.size() / 128 + 1) * 128, ' ');
  return s;
}

TEST(ImportText, ByteRules) {
  // After x70 the next space would stand in column 71 and turns into 0xE3; after x69 it stands in
  // column 70 and stays.
  const std::string x70(70, 'x'), x69(69, 'x'), y70(70, 'y');
  const struct {
    const char* what;
    // Literals are split behind some hex escapes because an escape takes in every hex digit after
    // it: "\xE3Bye" would be read as the escape \xE3B followed by "ye".
    std::string body, written;
  } cases[] = {
      {"kludge and SEEN-BY lines go with their CR", "Hello\rSEEN-BY: 1/2\r\x01PID: x\rBye\r",
       "Hello\xE3" "Bye\xE3"},
      {"SEEN-BY in mid-line is text", "see SEEN-BY lines\rnext", "see SEEN-BY lines\xE3next"},
      {"SEEN-BY after CR LF starts its line", "Hi\r\nSEEN-BY: 1/2\r\nBye", "Hi\xE3" "Bye"},
      {"SEEN-BY starting the body, any case", "seen-by: 1/2\rx", "x"},
      {"SEEN-BY after a 70-column break is mid-line", x70 + " SEEN-BY x", x70 + "\xE3SEEN-BY x"},
      {"too short to be SEEN-BY", "A\rSEEN-B", "A\xE3SEEN-B"},
      {"a line feed inside SEEN-BY does not hide it", "A\rSE\nEN-BY: 1/2\rB\rSEEN\x8D-BY\r", "A\xE3" "B\xE3"},
      {"SEEN-BY at the very end", "A\rSEEN-BY", "A\xE3"},
      {"kludge in mid-line drops the rest of the line", "ab\x01kludge\rcd", "abcd"},
      {"the line after a dropped kludge is a line start", "ab\x01k\rSEEN-BY: 1/2\rcd", "abcd"},
      {"kludge without CR drops the rest", "ab\r\x01PATH: 1/2", "ab\xE3"},
      {"tossers' text: kludges, SEEN-BY, PATH, NUL", "\x01MSGID: 1:2/3 4\rHi\r\rSEEN-BY: 1/2\r\x01PATH: 1/2\r\0"s,
       "Hi\xE3\xE3"},
      {"LF and soft CR vanish", "a\r\nb\x8D" "c\r\n", "a\xE3" "bc\xE3"},
      {"0xE3 in the text is kept", "a\xE3" "b", "a\xE3" "b"},
      {"NUL ends the body", "abc\0SEEN-BY junk\rmore"s, "abc"},
      {"other control bytes pass", "\x02\x1B\xFF", "\x02\x1B\xFF"},
      {"a long word is never broken", std::string(100, 'w'), std::string(100, 'w')},
      {"break at the first space after column 70", x70 + " yy zz", x70 + "\xE3yy zz"},
      {"a space at column 70 stays", x69 + " a b", x69 + " a\xE3" "b"},
      {"the count starts again after a break", x70 + " " + y70 + " z", x70 + "\xE3" + y70 + "\xE3z"},
      {"CR starts the count again", std::string(60, 'x') + "\r" + std::string(20, 'x') + " a",
       std::string(60, 'x') + "\xE3" + std::string(20, 'x') + " a"},
      {"LF does not count as a column", std::string(35, 'x') + "\n" + std::string(35, 'x') + " a",
       x70 + "\xE3" "a"},
      {"a kludge line does not count either", std::string(35, 'x') + "\x01k\r" + std::string(35, 'x') + " a",
       x70 + "\xE3" "a"},
      {"empty body", "", ""},
  };
  for (const auto& c : cases) {
    const HostText t = convert_import_text(bytes(c.body));
    EXPECT_EQ(text(t.bytes), stored(c.written)) << c.what;
    EXPECT_EQ(t.text_blocks * 128, t.bytes.size()) << c.what;
  }
}

// Text without spaces is stored byte for byte, so the block count follows from the length alone. A
// body of the full 12800 bytes fills 100 blocks and needs a 101st for its padding.
TEST(ImportText, PaddingAlwaysEndsInSpacesToAWholeBlock) {
  const struct {
    std::size_t written;
    std::size_t blocks;
  } cases[] = {{0, 1}, {1, 1}, {127, 1}, {128, 2}, {129, 2}, {255, 2}, {256, 3}, {12800, 101}};
  for (const auto& c : cases) {
    const HostText t = convert_import_text(Bytes(c.written, 'a'));
    EXPECT_EQ(t.text_blocks, c.blocks) << c.written;
    ASSERT_EQ(t.bytes.size(), c.blocks * 128) << c.written;
    EXPECT_EQ(text(t.bytes), std::string(c.written, 'a') + std::string(c.blocks * 128 - c.written, ' '));
  }
}

// Lines of 1 to 96 characters, each ended by CR.
Bytes lines(std::size_t total) {
  Bytes b;
  for (std::size_t n = 0; b.size() < total; ++n) {
    // 37 and 96 share no factor, so any 96 lines in a row have every length from 1 to 96 once, in
    // mixed order: 1, 38, 75, 16 and so on.
    const std::size_t length = 1 + (n * 37) % 96;
    // Both this loop and the CR below stop at `total`, so the size is exact and the last line may
    // be cut short or lack its CR.
    for (std::size_t i = 0; i < length && b.size() < total; ++i) b.push_back(static_cast<std::uint8_t>('a' + n % 26));
    if (b.size() < total) b.push_back('\r');
  }
  return b;
}

// The byte rules one byte at a time, as plainly as they can be put: the
// conversion hands on runs of bytes and must store exactly what this does.
// In `converted` text 0x8D is a character.
std::string one_byte_at_a_time(const std::string& body, bool converted) {
  std::string out;
  std::size_t column = 0;
  bool line_start = true;
  for (std::size_t i = 0; i < body.size() && body[i] != '\0'; ++i) {
    const char b = body[i];
    // Line feeds and soft CRs do not count in the SEEN-BY test (in
    // converted text 0x8D is a letter that does).
    std::string letters;
    // Gathers the next seven bytes that count, so "SE\nEN-BY" still reads as the tag. A CR or NUL
    // is gathered like a letter, which keeps a tag from being pieced together across a line end or
    // past the end of the text.
    for (std::size_t k = i; k < body.size() && letters.size() < 7; ++k)
      if (body[k] != '\n' && (body[k] != '\x8D' || converted)) letters += body[k];
    const bool seen_by = line_start && platform::ascii::upper_case(letters) == "SEEN-BY";
    if (b == '\x01' || seen_by) {
      while (i < body.size() && body[i] != '\r') ++i;
      // `i` now stands on the CR and the loop's ++i steps over it, so the CR is not stored.
      // `column` is left alone: text before and after a dropped kludge shares one host line, and
      // its columns add up.
      line_start = true;
    } else if (b == '\r' || (b == ' ' && column + 1 > 70)) {
      out += '\xE3';
      column = 0;
      // Only a CR opens a line for the SEEN-BY test; after a break at column 70 the same word is
      // ordinary text.
      line_start = b == '\r';
    } else if (b != '\n' && (b != '\x8D' || converted)) {
      // LF and an unconverted 0x8D reach no branch, so they change neither `column` nor
      // `line_start`: 35 letters, LF and 35 letters fill 70 columns.
      out += b;
      ++column;
      line_start = false;
    }
  }
  return out;
}

TEST(ImportText, RandomBodiesStoreWhatTheRulesSayByteForByte) {
  testing::Rng rng(1322);
  // The tag also comes in fragments, so neighbours such as "SE", LF, "EN-BY" or "SEEN-B", "Y" form
  // it across piece borders. Three of the 30-letter words take a line past column 70.
  const std::vector<std::string> pieces = {"x", "word", std::string(30, 'w'), " ", "  ", "\r", "\n", "\x8D",
                                           "\x01", "SEEN-BY", "seen-by: 1/2", "SEEN-B", "Y", "SE", "EN-BY",
                                           "\xE3", "\xFF", "\t"};
  for (int round = 0; round < 3000; ++round) {
    std::string body;
    const std::size_t count = rng.size(0, 60);
    for (std::size_t k = 0; k < count; ++k) body += rng.pick(pieces);
    // Some bodies get a NUL with a piece behind it, which must not show up in the result.
    if (rng.percent(10)) body += '\0' + rng.pick(pieces);
    for (const bool converted : {false, true}) {
      const std::string want = one_byte_at_a_time(body, converted);
      ASSERT_EQ(text(convert_import_text(bytes(body), converted).bytes), stored(want))
          << "round " << round << (converted ? ", converted" : "");
      // Judged on the stored bytes, so a 0xE3 that was already in the body counts as a line end
      // and not as text, while a tab counts as text.
      const bool has_text = want.find_first_not_of(" \xE3") != std::string::npos;
      ASSERT_EQ(holds_text(bytes(body), converted), has_text) << "round " << round;
    }
  }
}

TEST(SplitBody, LongBodyCutAfterTheLastCrThatFits) {
  const Bytes body = lines(30000);
  const auto parts = split_body(body);
  // Two full parts hold 25600 bytes, so 30000 need at least three.
  ASSERT_GE(parts.size(), 3u);
  Bytes joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_LE(parts[i].size(), kMaxBodyBytes);
    joined.insert(joined.end(), parts[i].begin(), parts[i].end());
    if (i + 1 == parts.size()) continue;
    // No line is longer than 96 characters and its CR, so every full stretch of 12800 bytes has a
    // CR to cut at.
    EXPECT_EQ(parts[i].back(), '\r') << i;
    // No later CR would have fitted into this part.
    const auto room = kMaxBodyBytes - parts[i].size();
    // A CR within the first `room` bytes of the next part would have allowed a later cut. The min
    // is needed because first() must not be asked for more than the span holds.
    const auto next = parts[i + 1].first(std::min(room, parts[i + 1].size()));
    EXPECT_EQ(std::count(next.begin(), next.end(), '\r'), 0) << i;
  }
  EXPECT_EQ(joined, body);
}

TEST(SplitBody, Boundaries) {
  const auto sizes = [](const Bytes& body, std::size_t limit = kMaxBodyBytes) {
    std::vector<std::size_t> out;
    for (const auto& p : split_body(body, limit)) out.push_back(p.size());
    return out;
  };
  using Sizes = std::vector<std::size_t>;
  // An empty body still gives one part, of size 0, so an empty message is not lost.
  EXPECT_EQ(sizes({}), Sizes{0});
  EXPECT_EQ(sizes(Bytes(12800, 'x')), Sizes{12800});
  // Without a CR the cut falls at the limit itself: 12800 + 12800 + 4400.
  EXPECT_EQ(sizes(Bytes(30000, 'x')), (Sizes{12800, 12800, 4400}));
  Bytes cr_at_end(12801, 'x');
  // The CR is the last byte that fits, so the cut just behind it still gives a full part.
  cr_at_end[12799] = '\r';
  EXPECT_EQ(sizes(cr_at_end), (Sizes{12800, 1}));
  Bytes with_nul(20000, 'x');
  with_nul[5] = 0;
  EXPECT_EQ(sizes(with_nul), Sizes{5});
  // The first four bytes "ab\rc" are cut after their CR, then "cd\re" likewise, which leaves "ef".
  EXPECT_EQ(sizes(bytes("ab\rcd\ref"), 4), (Sizes{3, 3, 2}));
  // A limit of 0 works as 1; parts of no bytes would never use up the body.
  EXPECT_EQ(sizes(bytes("abc"), 0), (Sizes{1, 1, 1}));
}

TEST(SplitBody, ATailOfDroppedLinesMakesNoMessageOfItsOwn) {
  Bytes body = lines(12700);
  // Puts the tail at a line start, whatever lines() ended with; in mid-line its first SEEN-BY
  // would be text.
  body.push_back('\r');
  const std::string tail = "SEEN-BY: 250/17 250/18 250/19 250/20 250/21 250/22 250/23\r"
                           "SEEN-BY: 251/1 251/2 251/3\r\x01PATH: 250/17 251/1\r";
  body.insert(body.end(), tail.begin(), tail.end());
  body.push_back(0);
  // The text is 12806 bytes without the NUL: 12701, then lines of 58, 27 and 20. The cut falls at
  // 12786, behind the second SEEN-BY line, and leaves only the PATH line.
  ASSERT_GT(body.size(), kMaxBodyBytes);
  const auto parts = split_body(body);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(convert_import_text(parts[0]).bytes, convert_import_text(body).bytes);
  // Text behind the dropped lines still gets its own message.
  body.pop_back();
  // The z takes the place of the NUL, right behind the PATH line's CR, so the remainder now holds
  // text.
  body.push_back('z');
  EXPECT_EQ(split_body(body).size(), 2u);
}

TEST(SplitBody, HoldsText) {
  const struct {
    std::string part;
    bool text;
  } cases[] = {
      {"", false},
      {"\r\r  \r\n\x8D\xE3", false},
      {"SEEN-BY: 1/2\r\x01PATH: 1/2\r", false},
      {"\x01only a kludge\r\0visible"s, false},
      {"see SEEN-BY", true},
      {"\r\n x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(holds_text(bytes(c.part)), c.text) << c.part;
}

TEST(SplitBody, RandomBodiesKeepEveryTextAndFitTheBase) {
  const std::uint8_t alphabet[] = {'a', 'e', 'S', 'E', 'N', '-', 'B', 'Y', ' ', ' ', '\r', '\n', 0x01, 0x8D, 0xE3};
  testing::Rng rng(12345);
  for (int round = 0; round < 60; ++round) {
    Bytes body(rng.below(40000));
    for (auto& b : body) b = alphabet[rng.below(sizeof alphabet)];
    // Every other round has no CR in its first half, which forces cuts at the limit when that half
    // is longer than one part.
    if (round % 2) std::fill(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(body.size() / 2), 'x');
    const auto parts = split_body(body);
    ASSERT_FALSE(parts.empty());
    std::size_t pos = 0;
    for (const auto& part : parts) {
      // The parts are views into `body`, so pointer distance gives their offset; `body` must not
      // change while they are in use.
      const auto at = static_cast<std::size_t>(part.data() - body.data());
      ASSERT_GE(at, pos);
      // Whatever lies between two parts would have been dropped anyway.
      EXPECT_FALSE(holds_text(std::span(body).subspan(pos, at - pos)));
      EXPECT_LE(part.size(), kMaxBodyBytes);
      // No byte read writes more than one, so 12800 bytes come to at most 101 blocks, well within
      // this bound.
      EXPECT_LE(convert_import_text(part).text_blocks, 254u);
      pos = at + part.size();
    }
    EXPECT_FALSE(holds_text(std::span(body).subspan(pos)));
  }
}

// A CR already in the host text opens a line just as 0xE3 does, so a tag behind either gets its
// blank.
TEST(ExportText, LineEndsBecomeCrAndBoardTextCannotForgeStructure) {
  const struct {
    std::string host, fido;
  } cases[] = {
      {"a\xE3\r\x8D\n \xE2\xE4"s, "a\r\r\x8D\n \xE2\xE4"s},  // every other byte unchanged
      {"\x01MSGID: 1:2/3 1\xE3x\x01y"s, "@MSGID: 1:2/3 1\rx@y"s},  // no kludge of ours
      {"end\0tail\0"s, "end tail "s},                             // no early end of text
      {"SEEN-BY: 1/2\xE3"s, " SEEN-BY: 1/2\r"s},
      {"hi\xE3seen-by x\rSEEN-BY"s, "hi\r seen-by x\r SEEN-BY"s},
      {"hi SEEN-BY x\xE3SEEN-B"s, "hi SEEN-BY x\rSEEN-B"s},      // mid-line, or too short
      // A tosser reads an AREA: line as the echo the text is in.
      {"AREA:OTHER_ECHO\xE3hi"s, " AREA:OTHER_ECHO\rhi"s},
      {"hi\xE3" "area:other\xE3" "AREA:"s, "hi\r area:other\r AREA:"s},
      {"hi AREA:X\xE3" "AREA\xE3" "AREA :x\xE3 AREA:y"s, "hi AREA:X\rAREA\rAREA :x\r AREA:y"s},
      // Line feeds and soft CRs do not hide a tag; the blank goes in front of its letter.
      {"\nSEEN-BY: 1\xE3\x8D" "AR\nEA:X\xE3" "SEEN\x8D-BY"s, "\n SEEN-BY: 1\r\x8D AR\nEA:X\r SEEN\x8D-BY"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(export_text(bytes(c.host)), bytes(c.fido)) << c.host;
    // Added behind what the buffer already holds, which stays as it was.
    Bytes file = bytes("HEADER\xE3\x01");
    // The header's 0xE3 and 0x01 would be altered if the conversion touched earlier bytes. It does
    // not end in a CR either, yet the appended text must count as starting a line.
    append_export_text(bytes(c.host), file);
    EXPECT_EQ(file, bytes("HEADER\xE3\x01" + c.fido)) << c.host;
  }
}

TEST(ImportText, ConvertedTextKeepsItsIGraveBytes) {
  // 0x8D is the soft line end in a text as it came, CP437 i grave once converted.
  EXPECT_EQ(convert_import_text(bytes("a\x8D\r"s), true).bytes, bytes("a\x8D\xE3" + std::string(125, ' ')));
  EXPECT_EQ(convert_import_text(bytes("a\x8D\r"s), false).bytes, bytes("a\xE3" + std::string(126, ' ')));
  // So a line it stands in is no SEEN-BY line there, and is kept.
  EXPECT_EQ(convert_import_text(bytes("SEEN\x8D-BY: 1\r"s), true).bytes,
            bytes("SEEN\x8D-BY: 1\xE3" + std::string(116, ' ')));
  // The x behind the dropped line shows that dropping stops at the CR.
  EXPECT_EQ(convert_import_text(bytes("SEEN\x8D-BY: 1\rx"s), false).bytes, bytes(std::string("x").append(127, ' ')));
}

TEST(ExportTrailer, WithAndWithoutZone) {
  // The tear line takes its version from ONDRIX_SHORT_VERSION, so these literals must change along
  // with that macro. The zone appears in the origin line only, not in SEEN-BY.
  EXPECT_EQ(export_trailer("My Board", "2:", 250, 17),
            "\r--- Ondrix v2.1\r * Origin: My Board (2:250/17)\rSEEN-BY: 250/17");
  EXPECT_EQ(export_trailer("My Board", "", 250, 17),
            "\r--- Ondrix v2.1\r * Origin: My Board (250/17)\rSEEN-BY: 250/17");
  EXPECT_EQ(export_trailer("", "", 65535, 0), "\r--- Ondrix v2.1\r * Origin:  (65535/0)\rSEEN-BY: 65535/0");
}

TEST(ExportTrailer, OriginLineCutAt255Characters) {
  const std::string origin(250, 'o');
  // The prefix takes 11 characters, so 244 of the 250 letters fit and the address is cut off
  // entirely; the SEEN-BY line still follows whole.
  const std::string line = (" * Origin: " + origin + " (2:250/17)").substr(0, 255);
  EXPECT_EQ(export_trailer(origin, "2:", 250, 17), "\r--- Ondrix v2.1\r" + line + "\rSEEN-BY: 250/17");
}

FidoHeader with_attributes(std::uint16_t attributes) {
  FidoHeader h;
  h.set_attributes(attributes);
  return h;
}

// Both the Local attribute and the tear line as a whole line are needed, while Sent makes no
// difference. "v2.10" shows that a matching start of a line is not enough.
TEST(OwnOutgoing, LocalFileWithOurTearLine) {
  const std::string ours = "Hello\r" + export_trailer("My Board", "2:", 250, 17);
  const struct {
    std::uint16_t attributes;
    std::string body;
    bool own;
  } cases[] = {
      {FidoHeader::kAttrLocal, ours, true},
      {FidoHeader::kAttrLocal | FidoHeader::kAttrSent, ours, true},
      {FidoHeader::kAttrLocal, "--- Ondrix v2.1\r", true},
      {FidoHeader::kAttrLocal, "text\r\n--- Ondrix v2.1\r\n", true},
      {0, ours, false},
      {FidoHeader::kAttrSent, ours, false},
      {FidoHeader::kAttrLocal, "Hello\r--- GoldED 3.0\r * Origin: x (1/2)\r", false},
      {FidoHeader::kAttrLocal, "I run --- Ondrix v2.1 here\r", false},
      {FidoHeader::kAttrLocal, "x\r--- Ondrix v2.10\r", false},
      {FidoHeader::kAttrLocal, "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_own_outgoing(with_attributes(c.attributes), bytes(c.body)), c.own) << c.body;
}

TEST(OwnOutgoing, WhatTheExportWritesIsRecognised) {
  Bytes block(128, 0);
  std::fill(block.begin() + 23, block.begin() + 108, ' ');
  HostHeader host = testing::from_bytes<HostHeader>(block);
  host.set_block_count(1);
  config::ForumRecord forum;
  const FidoHeader header = build_fido_header(host, forum, "");
  const std::string body = export_trailer("Board", "", 1, 2);
  // The Local attribute must come from build_fido_header, as the test sets none. The trailer's
  // leading CR puts the tear line on a line of its own even with no text before it.
  EXPECT_TRUE(is_own_outgoing(header, bytes(body)));
  // Imported messages carry our tear line as text, but not the Local attribute.
  EXPECT_FALSE(is_own_outgoing(with_attributes(0), bytes(body)));
}

}  // namespace
}  // namespace ondrix::exchange
