/*
 * Checks how settings text and files are read: the values that come out, the defaults that stand,
 * and the wording and line number of errors. Most tests hand text straight to parse_settings,
 * while one goes through files in a temporary directory with find_settings and load_settings. A
 * mutation test feeds damaged text to the same parser, and the last test covers FidoAddress::parse
 * and to_string, on which the forum addresses rest. A Result is tested as a boolean before its
 * value or error() is read.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include "testing/random.h"
#include "testing/temp_dir.h"

namespace ondrix::config {
namespace {

TEST(Settings, EveryKeyIsReadAndAMissingKeyKeepsItsDefault) {
  // Empty text is valid settings, not an error. The values expected here repeat the initialisers
  // in SettingsFile, so a changed default has to be changed in both places.
  const Result<SettingsFile> none = parse_settings("", "ondrix.toml");
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->msgid || none->chrs || none->tzutc || none->dupes);
  EXPECT_TRUE(none->charsets);
  EXPECT_EQ(none->dupe_history, 20000u);
  EXPECT_EQ(none->settle_seconds, 5);
  EXPECT_EQ(none->log_file, "");

  const Result<SettingsFile> all = parse_settings(R"(# a comment
[drives]
C = "/srv/bbs/c"
d = "/srv/d"
[export]
msgid = true
chrs  = true
tzutc = true
[import]
charsets = false
dupes = true
dupe_history = 500
settle_seconds = 30
[log]
file = "/var/log/ondrix.log"
[forum.FIDO_SYSOP]
address = "21:1/100.17"
[forum."MY ECHO"]
address = "2:250/17"
)",
                                          "ondrix.toml");
  ASSERT_TRUE(all) << all.error();
  const SettingsFile& s = *all;
  // The lower-case key d is stored under 'D', so a lookup by drive letter needs upper case.
  EXPECT_EQ(s.drives, (std::map<char, std::string>{{'C', "/srv/bbs/c"}, {'D', "/srv/d"}}));
  EXPECT_TRUE(s.msgid && s.chrs && s.tzutc && s.dupes);
  EXPECT_EQ(s.msgid_line, 6);
  EXPECT_FALSE(s.charsets);
  EXPECT_EQ(s.dupe_history, 500u);
  EXPECT_EQ(s.settle_seconds, 30);
  EXPECT_EQ(s.log_file, "/var/log/ondrix.log");
  EXPECT_EQ(s.forum_address.at("FIDO_SYSOP"), (FidoAddress{21, 1, 100, 17}));
  // An address written without a point gets point 0. The quoted section name lets an AreaName hold
  // a space.
  EXPECT_EQ(s.forum_address.at("MY ECHO"), (FidoAddress{2, 250, 17, 0}));
}

TEST(Settings, EachFaultNamesFileLineAndWhat) {
  const struct {
    std::string text, error;
  } cases[] = {
      {"[export]\nmsgid = true\nmsgd = true\n", "ondrix.toml:3: unknown key \"msgd\" in [export]"},
      {"\n[exports]\nmsgid = true\n", "ondrix.toml:2: unknown section [exports]"},
      {"verbose = true\n", "ondrix.toml:1: unknown key \"verbose\""},
      {"[export]\nmsgid = \"yes\"\n", "ondrix.toml:2: \"msgid\" in [export] must be true or false"},
      {"[import]\ndupe_history = 0\n", "ondrix.toml:2: \"dupe_history\" in [import] must be a whole number from 1 to 10000000"},
      {"[import]\ndupe_history = 2.5\n", "ondrix.toml:2: \"dupe_history\" in [import] must be a whole number from 1 to 10000000"},
      {"[import]\nsettle_seconds = -1\n", "ondrix.toml:2: \"settle_seconds\" in [import] must be a whole number from 0 to 3600"},
      {"[import]\nsettle_seconds = 1.5\n", "ondrix.toml:2: \"settle_seconds\" in [import] must be a whole number from 0 to 3600"},
      {"[log]\nfile = 3\n", "ondrix.toml:2: \"file\" in [log] must be a quoted text"},
      {"[log]\npath = \"x\"\n", "ondrix.toml:2: unknown key \"path\" in [log]"},
      {"[drives]\nCC = \"/x\"\n", "ondrix.toml:2: unknown key \"CC\" in [drives]: a drive is one letter"},
      {"[drives]\nC = \"relative\"\n", "ondrix.toml:2: drive C must be an absolute directory"},
      {"[forum.A]\naddress = \"21:1/100.x\"\n", "ondrix.toml:2: address \"21:1/100.x\" in [forum.A] is not zone:net/node[.point]"},
      {"[forum.A]\naddress = \"1/100\"\n", "ondrix.toml:2: address \"1/100\" in [forum.A] is not zone:net/node[.point]"},
      {"[forum.A]\norigin = \"x\"\n", "ondrix.toml:2: unknown key \"origin\" in [forum.A]"},
      {"[forum]\nA = 1\n", "ondrix.toml:2: \"A\" in [forum] must be a section [forum.A]"},
      {"export = 1\n", "ondrix.toml:1: \"export\" must be a section [export]"},
  };
  // Returns a marker for accepted text, so that a fault which slips through shows up as a mismatch
  // and error() is not called on a success.
  const auto error_of = [](std::string_view text, const std::string& name) {
    const Result<SettingsFile> parsed = parse_settings(text, name);
    return parsed ? std::string("(accepted)") : parsed.error();
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text, "ondrix.toml"), c.error) << c.text;
  // What the parser itself finds keeps its line too.
  const std::string broken = error_of("[export]\nmsgid = \n", "/etc/ondrix.toml");
  // Searching backwards from position 0 can match only there, so this is a "starts with" test. The
  // parser's own wording behind the prefix is left open.
  EXPECT_EQ(broken.rfind("/etc/ondrix.toml:2: ", 0), 0u) << broken;
  const std::string twice = error_of("[export]\nmsgid = true\nmsgid = false\n", "ondrix.toml");
  EXPECT_EQ(twice.rfind("ondrix.toml:3: ", 0), 0u) << twice;
}

TEST(Settings, FoundByTheVariableElseLikeTheCfgAndAnUnreadableFileIsAnError) {
  testing::TempDir dir;
  dir.mkdir("etc");
  dir.write("etc/Ondrix.TOML", "[export]\nchrs = true\n");
  // The path list is split at colons, and a directory without the file is passed over. The result
  // carries the name as it is spelt on disk, not as ondrix.toml.
  EXPECT_EQ(find_settings("", dir / "nowhere:" + dir / "etc"), dir / "etc/Ondrix.TOML");
  // A named file comes back unchanged and wins over the one that the path list would give.
  EXPECT_EQ(find_settings("/given/file.toml", dir / "etc"), "/given/file.toml");
  // The current directory is searched too, so the lookups without a name need a working directory
  // that holds no ondrix.toml.
  EXPECT_EQ(find_settings("", dir / "nowhere"), "");
  const Result<SettingsFile> found = load_settings(dir / "etc/Ondrix.TOML");
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->chrs);
  const Result<SettingsFile> missing = load_settings(dir / "missing.toml");
  ASSERT_FALSE(missing);
  // A file that cannot be read has no line to name, so the system's reason follows the path
  // directly.
  EXPECT_EQ(missing.error(), dir / "missing.toml" + ": cannot be read (No such file or directory)");
}

TEST(Settings, MangledFilesGiveAnErrorWithItsLineOrValidSettingsNeverACrash) {
  // The text starts out valid and touches all the sections, so that a few changed bytes reach deep
  // into the checks instead of failing at once. At over a hundred bytes it also cannot be emptied
  // by the few erasures below, which keeps the size given to rng.below above 0.
  const std::string valid =
      "[drives]\nC = \"/srv/c\"\n[export]\nmsgid = true\n[import]\ndupe_history = 50\n"
      "[log]\nfile = \"x\"\n[forum.\"A B\"]\naddress = \"2:250/17.1\"\n";
  testing::Rng rng(0x70A1u);
  for (int round = 0; round < 300; ++round) {
    std::string text = valid;
    for (std::size_t flips = rng.size(1, 6); flips > 0; --flips) {
      const std::size_t at = rng.below(text.size());
      if (rng.percent(50)) text[at] = static_cast<char>(rng.byte());
      else text.erase(at, 1);
    }
    // Some rounds drop the mutated text for plain random bytes, which may also be none at all.
    if (rng.percent(10)) {
      const auto junk = rng.bytes(rng.size(0, 200));
      text.assign(junk.begin(), junk.end());
    }
    const Result<SettingsFile> load = parse_settings(text, "ondrix.toml");
    // A mutated text may still be valid, for instance when only a letter inside a quoted path
    // changed, so acceptance is no failure.
    if (!load) {
      const std::string& error = load.error();
      EXPECT_EQ(error.rfind("ondrix.toml:", 0), 0u) << error;
      // "ondrix.toml:" is 12 characters long, so the line number starts at index 12. In
      // "ondrix.toml:3: ..." the next colon is at 13 and the substring is "3". std::stoul throws
      // when no digits stand there, which fails the test as well.
      const std::size_t colon = error.find(':', 12);
      ASSERT_NE(colon, std::string::npos) << error;
      EXPECT_GT(std::stoul(error.substr(12, colon - 12)), 0u) << error;
    }
  }
}

TEST(FidoAddress, ParsesOnlyTheWholeFormAndPrintsThePointWhenThereIsOne) {
  // Each part may go up to 65535, and 65536 is refused rather than wrapped to 0. A point of 0
  // equals no point and is not printed, so "2:250/17.0" comes back as "2:250/17".
  const struct {
    std::string text;
    bool ok;
    FidoAddress address;
    std::string shown;
  } cases[] = {
      {"2:250/17", true, {2, 250, 17, 0}, "2:250/17"},
      {"21:1/100.17", true, {21, 1, 100, 17}, "21:1/100.17"},
      {"65535:65535/65535.65535", true, {65535, 65535, 65535, 65535}, "65535:65535/65535.65535"},
      {"2:250/17.0", true, {2, 250, 17, 0}, "2:250/17"},
      {"2:250/65536", false, {}, ""},
      {"2:250", false, {}, ""},
      {"250/17", false, {}, ""},
      {"2:250/17.", false, {}, ""},
      {"2:250/17@fidonet", false, {}, ""},
      {" 2:250/17", false, {}, ""},
      {"2:-1/17", false, {}, ""},
      {"", false, {}, ""},
  };
  for (const auto& c : cases) {
    const auto a = FidoAddress::parse(c.text);
    ASSERT_EQ(a.has_value(), c.ok) << c.text;
    // A refused text has no address to compare, and reading the empty optional would be undefined.
    if (!a) continue;
    EXPECT_EQ(*a, c.address) << c.text;
    EXPECT_EQ(a->to_string(), c.shown);
  }
}

}  // namespace
}  // namespace ondrix::config
