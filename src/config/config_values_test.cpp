/*
 * Checks the line rules of ONDRIX.CFG through both entry points. One table of cases is run on text
 * in memory and again through a file, so the two readers cannot drift apart unnoticed; separate
 * tests cover a huge line, the length limit of the zone and a missing file.
 */
#include "config/config_values.h"

#include <gtest/gtest.h>

#include "platform/io_error.h"
#include "testing/temp_dir.h"

namespace ondrix::config {
namespace {

using testing::TempDir;

// `name` is printed when an expectation fails, as the loops run many cases within one test.
struct CfgCase {
  const char* name;
  std::string text;
  std::string sysop;
  std::string zone;
};

std::vector<CfgCase> cfg_cases() {
  const std::string l300(300, 'S');
  const std::string l255(255, 'S');
  return {
      {"three lines", "Board\r\nJoe Sysop\r\n2\r\n", "Joe Sysop", "2:"},
      {"lines after the third ignored", "B\r\nJoe\r\n2\r\n3\r\n", "Joe", "2:"},
      {"one line", "Board\r\n", "", ""},
      {"one line, no line end", "Board", "", ""},
      {"empty file", "", "", ""},
      {"missing third line", "B\r\nJoe\r\n", "Joe", ""},
      {"third line without line end", "B\r\nJoe\r\n21", "Joe", "21:"},
      {"empty third line", "B\r\nJoe\r\n\r\n", "Joe", ""},
      {"zone with blanks kept", "B\r\nJoe\r\n 2 \r\n", "Joe", " 2 :"},
      {"300-character line cut, next line from its start", "B\r\n" + l300 + "\r\n2\r\n", l255, "2:"},
      {"300-character first line", l300 + "\r\nJoe\r\n2\r\n", "Joe", "2:"},
      {"0x1A ends the text", "B\r\nJoe\x1A\r\n2\r\n", "Joe", ""},
      {"0x1A before line 2", "B\x1A\r\nJoe\r\n2\r\n", "", ""},
      {"lone LF and lone CR end lines", "B\nJoe\r2\n", "Joe", "2:"},
      {"LF CR is two line ends", "B\n\rJoe\r\n2\r\n", "", "Joe:"},
      {"high bytes kept as they are", "B\r\nJ\x94rg\r\n2\r\n", "J\x94rg", "2:"},
  };
}

TEST(ConfigValues, ParsesTheFirstThreeLines) {
  for (const CfgCase& c : cfg_cases()) {
    ConfigValues v = parse_config(c.text);
    EXPECT_EQ(v.sysop_name, c.sysop) << c.name;
    EXPECT_EQ(v.zone, c.zone) << c.name;
  }
}

TEST(ConfigValues, FileGivesTheSameValuesAsTheText) {
  TempDir dir;
  for (const CfgCase& c : cfg_cases()) {
    // Each case reuses the same file name, so write() has to replace the earlier content.
    dir.write("ONDRIX.CFG", c.text);
    ConfigValues v = read_config_file(dir / "ONDRIX.CFG");
    EXPECT_EQ(v.sysop_name, c.sysop) << c.name;
    EXPECT_EQ(v.zone, c.zone) << c.name;
  }
}

TEST(ConfigValues, HugeFirstLineDoesNotHideTheOthers) {
  TempDir dir;
  // Far beyond any read-ahead: the line is skipped, not the file given up on.
  dir.write("ONDRIX.CFG", std::string(200000, 'x') + "\r\nJoe\r\n2\r\n");
  ConfigValues v = read_config_file(dir / "ONDRIX.CFG");
  EXPECT_EQ(v.sysop_name, "Joe");
  EXPECT_EQ(v.zone, "2:");
}

TEST(ConfigValues, ZoneStaysAShortString) {
  // The 300 digits are cut to 255 as a line, then to 254 to leave room for the colon.
  ConfigValues v = parse_config("B\r\nJoe\r\n" + std::string(300, '9'));
  EXPECT_EQ(v.zone, std::string(254, '9') + ":");
}

TEST(ConfigValues, UnreadableFileThrowsNamingIt) {
  TempDir dir;
  try {
    // Nothing was written to the directory, so the read has to throw; FAIL is reached only when it
    // returns.
    read_config_file(dir / "ONDRIX.CFG");
    FAIL() << "read a missing file";
  } catch (const platform::IoError& e) {
    EXPECT_NE(std::string(e.what()).find(dir / "ONDRIX.CFG"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace ondrix::config
