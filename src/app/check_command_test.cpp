#include "app/check_command.h"

#include <gtest/gtest.h>

#include "testing/json_value.h"

namespace ondrix::app {
namespace {

// Names and paths are bytes from disk: control bytes, quotes, backslashes and
// code page 437 letters must all come out as one valid JSON string that
// reads back as the glyphs the board shows.
TEST(CheckJson, StringsFromDiskAreValidJsonInUtf8) {
  const std::string raw = std::string("A\x01\x1b[2J\"\\/\x7f", 10) + "\x90\xe3" + std::string(1, '\0');
  const std::string json = json_string(raw);
  EXPECT_EQ(json, "\"A\\u0001\\u001b[2J\\\"\\\\/\\u007f\xc3\x89\xcf\x80\\u0000\"");
  EXPECT_EQ(testing::JsonReader::parse(json).string, std::string("A\x01\x1b[2J\"\\/\x7f", 10) + "\xc3\x89\xcf\x80" +
                                                         std::string(1, '\0'));
}

}  // namespace
}  // namespace ondrix::app
