/*
 * Checks the key decoder from outside: bytes go in through feed and flush, events come out through
 * next. A table covers single sequences, each on a fresh decoder, while the later tests keep one
 * decoder alive to follow state that spans calls: held prefixes, the remembered click and the
 * skipping of an overlong sequence. Time is a plain argument, so the tests choose the milliseconds
 * themselves and never sleep. The last test checks the reverse code page 437 lookup against the
 * forward one.
 */
#include "screen/terminal_keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "screen/cp437.h"

namespace ondrix::screen {
namespace {

using namespace std::string_view_literals;

// Runs one byte string through a new decoder at time 0 and drains the queue. Without the flush, a
// trailing ESC or cut-off sequence would stay held and give no event.
std::vector<InputEvent> decode(std::string_view bytes, bool flush = true) {
  KeyDecoder d;
  d.feed(bytes, 0);
  if (flush) d.flush(0);
  std::vector<InputEvent> out;
  while (auto e = d.next()) out.push_back(*e);
  return out;
}

// Joins the descriptions with " | ", so a failed comparison prints readable key names; no events
// give an empty string.
std::string names(const std::vector<InputEvent>& events) {
  std::string out;
  for (const auto& e : events) out += (out.empty() ? "" : " | ") + describe(e);
  return out;
}

// The bytes are views made with the sv suffix, which keeps the literal's full length:
// "\x01\x1a\x00q"sv is four bytes, where a plain char pointer would end at the NUL and lose the q.
struct Case {
  std::string_view bytes;
  std::vector<InputEvent> expected;
};

// Modifiers are dropped: ESC [1;2P is still F1. X10 mouse bytes carry an offset of 32, so in ESC
// [M !! the space is button 0 and each '!' (33) is coordinate 1, while '#' (35) gives 3, a
// release, and no event.
TEST(KeyDecoder, DecodesWhatTerminalsSend) {
  using E = InputEvent;
  // Some literals are split, as in "\x1b" "7", because a hex escape takes in all hex digits that
  // follow it; unsplit, the 7 would become part of the escape.
  const Case cases[] = {
      {"a"sv, {E::character('a')}},
      {" ~"sv, {E::character(' '), E::character('~')}},
      {"\r"sv, {E::of(Key::Enter)}},
      {"\n"sv, {E::of(Key::Enter)}},
      {"\x1bOM"sv, {E::of(Key::Enter)}},
      {"\t"sv, {E::of(Key::Tab)}},
      {"\x1b[Z"sv, {E::of(Key::ShiftTab)}},
      {"\x7f"sv, {E::of(Key::Backspace)}},
      {"\x08"sv, {E::of(Key::Backspace)}},
      {"\x1b"sv, {E::of(Key::Esc)}},
      {"\x1bx"sv, {E::alt('X')}},
      {"\x1bX"sv, {E::alt('X')}},
      {"\x1b" "7"sv, {E::alt('7')}},
      {"\x1bO"sv, {E::alt('O')}},
      {"\x1b\x1b"sv, {E::of(Key::Esc), E::of(Key::Esc)}},
      {"\x1b-"sv, {E::of(Key::Esc), E::character('-')}},
      {"\x1bOP\x1bOQ\x1bOR\x1bOS"sv, {E::of(Key::F1), E::of(Key::F2), E::of(Key::F3), E::of(Key::F4)}},
      {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~"sv, {E::of(Key::F1), E::of(Key::F2), E::of(Key::F3), E::of(Key::F4)}},
      {"\x1b[[A\x1b[[E"sv, {E::of(Key::F1), E::of(Key::F5)}},
      {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"sv,
       {E::of(Key::F5), E::of(Key::F6), E::of(Key::F7), E::of(Key::F8), E::of(Key::F9), E::of(Key::F10)}},
      {"\x1b[1;2P\x1b[21;5~"sv, {E::of(Key::F1), E::of(Key::F10)}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D"sv, {E::of(Key::Up), E::of(Key::Down), E::of(Key::Right), E::of(Key::Left)}},
      {"\x1bOA\x1bOD\x1b[1;3C"sv, {E::of(Key::Up), E::of(Key::Left), E::of(Key::Right)}},
      {"\x1b[H\x1bOH\x1b[1~\x1b[7~"sv, {E::of(Key::Home), E::of(Key::Home), E::of(Key::Home), E::of(Key::Home)}},
      {"\x1b[F\x1bOF\x1b[4~\x1b[8~"sv, {E::of(Key::End), E::of(Key::End), E::of(Key::End), E::of(Key::End)}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"sv,
       {E::of(Key::Insert), E::of(Key::Delete), E::of(Key::PageUp), E::of(Key::PageDown)}},
      // Keys and replies that mean nothing here leave no stray characters.
      {"\x1b[23~\x1b[?1;2c\x1b[I\x1b[200~x"sv, {E::character('x')}},
      // UTF-8 back to code page 437; characters it lacks are dropped.
      {"\xc3\xa9\xe2\x96\x91\xc2\xa0"sv, {E::character(0x82), E::character(0xB0), E::character(0xFF)}},
      {"\xe2\x98\xba"sv, {E::character(0x01)}},
      {"\xe4\xb8\xadz"sv, {E::character('z')}},
      {"\x80\xff" "b\xc3" "c"sv, {E::character('b'), E::character('c')}},
      // Control codes are not typed characters.
      {"\x01\x1a\x00q"sv, {E::character('q')}},
      // Mouse: SGR press gives the click, release and other buttons nothing.
      {"\x1b[<0;12;5M\x1b[<0;12;5m"sv, {E::click(12, 5)}},
      {"\x1b[<2;3;4M\x1b[<64;3;4M\x1b[<32;3;4M\x1b[<4;80;25M"sv, {E::click(80, 25)}},
      {"\x1b[M !!\x1b[M#!!"sv, {E::click(1, 1)}},
      // Cut off by the escape delay: taken as they stand.
      {"\x1b["sv, {E::of(Key::Esc), E::character('[')}},
      {"\x1b[1;"sv, {}},
  };
  // Each row gets its own decoder, so a click in one row cannot pair with a click in the next,
  // though all arrive at time 0.
  for (const auto& c : cases)
    EXPECT_EQ(names(decode(c.bytes)), names(c.expected)) << "bytes: " << ::testing::PrintToString(std::string(c.bytes));
}

// Feeds ESC [21~ in three pieces. The last piece also carries a new ESC, which must stay held
// after F10 has come out, until flush turns it into Esc.
TEST(KeyDecoder, HoldsAPrefixUntilTheRestArrivesOrTheDelayEnds) {
  KeyDecoder d;
  d.feed("\x1b", 0);
  EXPECT_TRUE(d.waiting());
  EXPECT_FALSE(d.next());
  d.feed("[2", 1);
  EXPECT_FALSE(d.next());
  d.feed("1~\x1b", 2);
  EXPECT_EQ(d.next(), InputEvent::of(Key::F10));
  EXPECT_FALSE(d.next());
  EXPECT_TRUE(d.waiting());
  d.flush(30);
  EXPECT_EQ(d.next(), InputEvent::of(Key::Esc));
  EXPECT_FALSE(d.waiting());

  d.feed("\xe2\x96", 40);  // half a UTF-8 character
  EXPECT_FALSE(d.next());
  // The third byte completes E2 96 88, U+2588, the full block, which is code 0xDB.
  d.feed("\x88", 41);
  EXPECT_EQ(d.next(), InputEvent::character(0xDB));
}

// The remembered click must be dropped once a double click is reported: the press at 350 is just
// 50 ms after the one at 300, yet counts as single. The press at 801 comes 401 ms after its
// predecessor, so it is single too, but it starts a new pair that the one at 900 completes.
TEST(KeyDecoder, SecondClickOnTheSameCellInTimeIsADoubleClick) {
  struct Click {
    int col, row;
    std::int64_t ms;
    Key expected;
  };
  const Click clicks[] = {
      {10, 5, 0, Key::MouseClick},
      {10, 5, 300, Key::MouseDoubleClick},
      {10, 5, 350, Key::MouseClick},  // a third click starts over
      {11, 5, 400, Key::MouseClick},  // another cell
      {11, 5, 400 + KeyDecoder::kDoubleClickMs + 1, Key::MouseClick},  // too late
      {11, 5, 900, Key::MouseDoubleClick},
  };
  KeyDecoder d;
  for (const auto& c : clicks) {
    d.feed("\x1b[<0;" + std::to_string(c.col) + ";" + std::to_string(c.row) + "M", c.ms);
    // The release must neither give an event nor disturb the remembered click; the check for an
    // empty queue at the end of the loop covers the first part.
    d.feed("\x1b[<0;" + std::to_string(c.col) + ";" + std::to_string(c.row) + "m", c.ms + 50);
    auto e = d.next();
    ASSERT_TRUE(e) << "at " << c.ms;
    EXPECT_EQ(e->key, c.expected) << "at " << c.ms;
    EXPECT_EQ(e->col, c.col);
    EXPECT_EQ(e->row, c.row);
    EXPECT_FALSE(d.next());
  }
}

// The 102 bytes fed first exceed what the decoder will hold, so it empties its buffer but
// remembers that it is inside a sequence. The following 222~ is still part of it and is swallowed
// up to the final ~, after which x is typed text again.
TEST(KeyDecoder, GarbageNeverGrowsTheHeldBytes) {
  KeyDecoder d;
  std::string junk = "\x1b[";
  junk += std::string(100, '1');
  d.feed(junk, 0);
  EXPECT_FALSE(d.waiting());
  d.feed("222~x", 0);
  EXPECT_EQ(d.next(), InputEvent::character('x'));
  EXPECT_EQ(d.next(), std::nullopt);
}

// The round trip also proves that no two codes from 1 to 255 share a character, since the reverse
// lookup could return just one of them. Code 0 is left out because a space must come back as 0x20.
TEST(Cp437Reverse, EveryGlyphMapsBackToItsCode) {
  // An int counter is needed: a std::uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int code = 1; code < 256; ++code)
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<std::uint8_t>(code))), code) << code;
  EXPECT_EQ(unicode_to_cp437(U' '), 0x20);
  EXPECT_EQ(unicode_to_cp437(U'\u4E2D'), std::nullopt);
}

}  // namespace
}  // namespace ondrix::screen
