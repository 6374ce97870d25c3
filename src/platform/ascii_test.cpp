#include "platform/ascii.h"

#include <gtest/gtest.h>

namespace ondrix::platform::ascii {
namespace {

using namespace std::string_literals;

TEST(Ascii, UpperAndProperCaseTouchOnlyAsciiLetters) {
  const struct {
    std::string in, upper, proper;
  } cases[] = {
      {"GENERAL CHAT", "GENERAL CHAT", "General Chat"},
      {"jan", "JAN", "Jan"},
      {"SET-UP", "SET-UP", "Set-up"},
      {"3RD", "3RD", "3Rd"},
      {"123abc def", "123ABC DEF", "123Abc Def"},
      {"c.echo", "C.ECHO", "C.echo"},
      {"MY_ECHO", "MY_ECHO", "My_echo"},
      {"RE: NEW FILES", "RE: NEW FILES", "Re: New Files"},
      {"Ann McKay", "ANN MCKAY", "Ann Mckay"},
      {"  lead  in", "  LEAD  IN", "  Lead  In"},
      {"c:\\mail\\x.y", "C:\\MAIL\\X.Y", "C:\\mail\\x.y"},
      {"", "", ""},
      {"   ", "   ", "   "},
      // Bytes above 127 are no letters: unchanged, and they keep the word start.
      {"\x84x\x8E\xE1", "\x84X\x8E\xE1", "\x84X\x8E\xE1"},
      // Only a blank starts a word; a tab or a NUL does not.
      {"o'BRIEN\tJR", "O'BRIEN\tJR", "O'brien\tjr"},
      {"a\0b c"s, "A\0B C"s, "A\0b C"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(upper_case(c.in), c.upper) << c.in;
    EXPECT_EQ(proper_case(c.in), c.proper) << c.in;
  }
}

TEST(Ascii, EqualIgnoringCaseOnlyFoldsAsciiLetters) {
  EXPECT_TRUE(equal_ignoring_case("Ondrix.Dat", "ONDRIX.DAT"));
  EXPECT_TRUE(equal_ignoring_case("", ""));
  EXPECT_FALSE(equal_ignoring_case("ONDRIX.DAT", "ONDRIX.DA"));
  EXPECT_FALSE(equal_ignoring_case("\x84", "\x8E"));  // cp437 a- and A-umlaut are not folded
  EXPECT_FALSE(equal_ignoring_case("@", "`"));        // 0x40 and 0x60 differ by the case bit only
}

TEST(Ascii, PrintableSpellsOutEveryByteOutsidePrintableAscii) {
  EXPECT_EQ(printable("KELVOR.DAT"), "KELVOR.DAT");
  EXPECT_EQ(printable("a\x1b[2Jb"), "a\\x1B[2Jb");
  EXPECT_EQ(printable("\x7F\x80\x9B\xFF~ "), "\\x7F\\x80\\x9B\\xFF~ ");
  EXPECT_EQ(printable("\0\n"s), "\\x00\\x0A");
}

}  // namespace
}  // namespace ondrix::platform::ascii
