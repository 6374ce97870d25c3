/*
 * Checks terminal_safe against a table of inputs and their exact outputs, with plain, control and
 * high bytes.
 */
#include "app/terminal_safe.h"

#include <gtest/gtest.h>

namespace ondrix::app {
namespace {

TEST(TerminalSafe, ControlBytesAreSpelledOutAndHighBytesShowTheirGlyphs) {
  // The strings carry their own length, so the input with a zero byte in the middle arrives whole
  // instead of ending there.
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Forum GENERAL: cannot read C:\\FIDO\\7.MSG", "Forum GENERAL: cannot read C:\\FIDO\\7.MSG"},
      {"F\x1b[2J\x07", "F\\x1B[2J\\x07"},
      {std::string("A\0B", 3), "A\\x00B"},
      {"\r\n\x7f", "\\x0D\\x0A\\x7F"},
      {"\x9b" "31m", "\xc2\xa2" "31m"},  // 8-bit CSI shows as the cp437 cent sign
      {"CAF\x90", "CAF\xc3\x89"},          // E acute
      {"\xdb\xb2", "\xe2\x96\x88\xe2\x96\x93"},
  };
  for (const Case& c : cases) EXPECT_EQ(terminal_safe(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace ondrix::app
