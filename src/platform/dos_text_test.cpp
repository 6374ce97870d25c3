/*
 * Runs one table of texts through both the in-memory and the file reader, so the two must agree on
 * line ends, the 0x1A end and the length limit.
 */
#include "platform/dos_text.h"

#include <gtest/gtest.h>

#include "platform/io_error.h"
#include "testing/temp_dir.h"

namespace ondrix::platform {
namespace {

using Lines = std::vector<std::string>;

// In "a\r\r\nb" the first CR ends "a", the second ends an empty line and the LF belongs to the
// second, which gives "a", "", "b". The literals holding 0x1A are split in two because a hex
// escape would swallow a following letter such as 'c' or 'b'.
TEST(DosText, LineEndsTextEndAndLongLines) {
  const std::string l300(300, 'x');
  const struct {
    const char* name;
    std::string text;
    std::size_t wanted;
    Lines lines;
  } cases[] = {
      {"empty text", "", 3, {}},
      {"last line without its end", "a\r\nb", 3, {"a", "b"}},
      {"line end at the end adds no line", "a\r\n", 3, {"a"}},
      {"lone CR, lone LF", "a\rb\nc", 3, {"a", "b", "c"}},
      {"LF CR is two ends", "\n\ra", 3, {"", "", "a"}},
      {"CR CR LF is two ends", "a\r\r\nb", 3, {"a", "", "b"}},
      {"only the wanted lines", "a\r\nb\r\nc", 2, {"a", "b"}},
      {"first line only", "\r\nb", 1, {""}},
      {"0x1A ends the text", "a\r\nb\x1A" "c\r\nd", 3, {"a", "b"}},
      {"0x1A at a line start", "a\r\n\x1A" "b", 3, {"a"}},
      {"only 255 characters count", l300 + "\r\nb", 2, {std::string(255, 'x'), "b"}},
      {"high bytes kept", "J\x94rg", 1, {"J\x94rg"}},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(split_dos_lines(c.text, c.wanted), c.lines) << c.name;
    dir.write("T.TXT", c.text);
    EXPECT_EQ(read_dos_lines(dir / "T.TXT", c.wanted), c.lines) << c.name << " (file)";
  }
  EXPECT_THROW(read_dos_lines(dir / "MISSING.TXT", 1), IoError);
}

}  // namespace
}  // namespace ondrix::platform
