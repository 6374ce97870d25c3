/*
 * Checks the title encoder from three sides. The built-in image must equal a fresh encoding of the
 * source picture, encoded pages must survive the application's own decoder cell by cell, and the
 * parser must apply colour rules narrowly and throw on malformed sources.
 */
#include "title_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/title_decoder.h"
#include "app/title_image.h"

namespace ondrix::tools {
namespace {

// An unreadable file yields an empty string, which is why the first test asserts that the source
// is not empty.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TitleSource, BuiltInImageIsWhatTheEncoderMakesOfTheSource) {
  const std::string source = read_text(TITLE_SOURCE);
  ASSERT_FALSE(source.empty());
  const std::vector<std::uint8_t> coded = encode_title(parse_title_source(source));
  const auto built_in = app::title_image();
  // The four-iterator form of std::equal also fails when the lengths differ.
  EXPECT_TRUE(std::equal(coded.begin(), coded.end(), built_in.begin(), built_in.end()))
      << "src/app/title_image.cpp is stale: build the title_image target";
}

// Decoding the encoder's output gives back every written cell and nothing else.
void expect_round_trip(const TitlePage& page) {
  // The screen starts as grey dots, so a cell the decoder should have left alone shows up if it
  // was touched.
  screen::CellBuffer screen;
  for (int row = 1; row <= screen::kRows; ++row)
    for (int col = 1; col <= screen::kColumns; ++col) screen.set(col, row, '.', 0x07);
  const std::vector<std::uint8_t> coded = encode_title(page);
  const app::DecodeResult r = app::decode_screen_image(coded, screen.bytes());
  EXPECT_FALSE(r.truncated);
  EXPECT_FALSE(r.clipped);
  for (int row = 1; row <= screen::kRows; ++row)
    for (int col = 1; col <= screen::kColumns; ++col) {
      const bool written = page.is_written(col, row);
      ASSERT_EQ(screen.ch(col, row), written ? page.cells.ch(col, row) : '.') << col << "," << row;
      ASSERT_EQ(screen.attr(col, row), written ? page.cells.attr(col, row) : 0x07) << col << "," << row;
    }
}

// In the first row the smileys encode as 15, 27, 26, 1, 1: white, blink, then code 1 twice. The 80
// # signs split into two runs of 40 where the colour changes.
TEST(TitleSource, EncoderRoundTripsThePictureAndHardCases) {
  expect_round_trip(parse_title_source(read_text(TITLE_SOURCE)));
  // Blink, backgrounds, control characters, long runs and skipped rows.
  expect_round_trip(parse_title_source(
      "[art]\n"
      "\xE2\x98\xBA\xE2\x98\xBA  x     yyyyyyy\n"  // two smileys (code 1)
      "\n"
      "" + std::string(80, '#') + "\n"
      "a b\n"
      "[colours]\n"
      "1-1 1-2 8F\n"
      "1-1 5-20 CE\n"
      "3-3 1-40 1A\n"
      "4-4 1-3 07\n"));
}

TEST(TitleSource, RulesColourOnlyTheirCharacters) {
  // The rule spans all 80 columns but names only the block, code 219, so a and b keep 0x0F and the
  // cells past column 3 stay unwritten.
  const TitlePage page = parse_title_source("[art]\nab\xE2\x96\x88\n[colours]\n1-1 1-80 4 \xE2\x96\x88\n");
  EXPECT_EQ(page.cells.ch(3, 1), 219);
  EXPECT_EQ(page.cells.attr(3, 1), 0x04);
  EXPECT_EQ(page.cells.attr(1, 1), 0x0F);
  EXPECT_FALSE(page.is_written(4, 1));
  EXPECT_FALSE(page.is_written(1, 2));
}

TEST(TitleSource, BadSourcesAreRefusedWithTheLine) {
  const char* bad[] = {
      "[art]\n" "\xE4\xB8\xAD\n",                 // no code page 437 glyph
      "[art]\n" "\xE2\x96\n",                     // cut UTF-8
      "[art]\nx\n[colours]\n1-30 1-2 F\n",        // off the page
      "[art]\nx\n[colours]\n1 1 Z\n",             // bad colour
      "no sections at all\n",
  };
  for (const char* text : bad) EXPECT_THROW(parse_title_source(text), std::runtime_error) << text;
  // One character over the limit; blanks would not do here, since they are trimmed before the
  // check.
  EXPECT_THROW(parse_title_source("[art]\n" + std::string(81, 'x') + "\n"), std::runtime_error);
}

}  // namespace
}  // namespace ondrix::tools
