// ondrix with a settings file, its output to pipes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "board.h"

namespace ondrix::e2e {
namespace {

// A 190-byte header of zeros with "Ann" at offset 0, then six body bytes, 196 in all. The zeros
// behind the name end it, and they leave both attribute bytes at 186 and 187 clear, so an import
// run takes this message.
const std::vector<std::uint8_t> kWaiting = [] {
  std::vector<std::uint8_t> m(190, 0);
  const std::string from = "Ann", body = "Hello\r";
  std::copy(from.begin(), from.end(), m.begin());
  m.insert(m.end(), body.begin(), body.end());
  return m;
}();

// The run is BOTH so that either direction would leave a trace: an import would take 2.msg, an
// export could fill QBOX. Each case must end with 2.msg still there, QBOX empty, nothing on stdout
// and the exact text on stderr.
TEST(Settings, AWrongFileEndsTheRunWithCodeSixBeforeAnythingIsTouched) {
  const struct {
    std::string cfg, toml, err;
    std::uintmax_t sparse_size = 0;  // the file made this long, as a hole
  } cases[] = {
      {"Ondrix\r\nThe Sysop\r\n2\r\n", "[export]\nmsgid = true\nmsgd = true\n",
       "ondrix: ondrix.toml:3: unknown key \"msgd\" in [export]\n"},
      {"Ondrix\r\nThe Sysop\r\n\r\n", "[export]\n\nmsgid = true\n",
       "ondrix: ondrix.toml:3: msgid = true needs a zone, but ONDRIX.CFG gives none and [forum.F01] no address\n"},
      {"Ondrix\r\nThe Sysop\r\n2\r\n", "[forum.f01]\naddress = \"2:250/99\"\n[forum.NOSUCH]\naddress = \"2:250/98\"\n",
       "ondrix: ondrix.toml:3: [forum.NOSUCH] names no forum in ONDRIX.DAT\n"},
      {"Ondrix\r\nThe Sysop\r\n2\r\n", "[export]\n",
       "ondrix: ondrix.toml: is 6442450944 bytes, more than a settings file can be (1048576); not read\n", 6ull << 30},
  };
  for (const auto& c : cases) {
    Board board;
    board.write_config(c.cfg);
    board.write_forums(1);
    std::filesystem::create_directories(board / "QBOX");
    const std::string waiting = board / "FIDO/F01/2.msg";
    {
      std::FILE* f = std::fopen(waiting.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(kWaiting.data(), 1, kWaiting.size(), f);
      std::fclose(f);
    }
    std::FILE* f = std::fopen((board / "ondrix.toml").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(c.toml.c_str(), f);
    std::fclose(f);
    // Growing the closed file leaves the text at its start and adds a hole, so 6ull << 30 =
    // 6442450944 bytes take up next to no disk space. A size of 0 means the file stays as written.
    if (c.sparse_size != 0) std::filesystem::resize_file(board / "ondrix.toml", c.sparse_size);

    PipedRun run = run_piped(board, {"BOTH"});
    EXPECT_EQ(run.exit_code, 6) << run.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(std::filesystem::exists(waiting));
    EXPECT_TRUE(std::filesystem::is_empty(board / "QBOX"));
  }
}

// A failed ASSERT in here returns from this helper alone; the calling test goes on.
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  Board::give_to_program_user(path);
}

// The 16-bit attribute word lies low byte first at 186: 0x0001 sets m[186] to 1, 0x0100 sets
// m[187] to 1.
std::vector<std::uint8_t> with_attributes(std::uint16_t attributes) {
  std::vector<std::uint8_t> m = kWaiting;
  m[186] = static_cast<std::uint8_t>(attributes & 0xFF);
  m[187] = static_cast<std::uint8_t>(attributes >> 8);
  return m;
}

// Two IN runs share one board, so the second meets the history and the log of the first. Messages
// 3 and 4 count as left both times, but only the private one is told on stderr. The dupes count
// shows up only in the second summary, where it is not zero.
TEST(Settings, PlainLinesCountLeftAndDupesAndTheLogKeepsThemWithTimeStamps) {
  Board board;
  board.write_config();
  board.write_forums(1);
  const std::string toml = "[import]\ndupes = true\n[log]\nfile = \"ondrix.log\"\n";
  write_file(board / "ondrix.toml", std::vector<std::uint8_t>(toml.begin(), toml.end()));
  ::chmod(board.path().c_str(), 0777);  // the log and the history go beside ONDRIX.DAT
  write_file(board / "FIDO/F01/2.msg", kWaiting);
  write_file(board / "FIDO/F01/3.msg", with_attributes(0x0001));  // private
  write_file(board / "FIDO/F01/4.msg", with_attributes(0x0100));  // outgoing, another editor's
  PipedRun first = run_piped(board, {"IN"});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, "IN  F01: 1 imported, 0 failed, 2 left\n");
  EXPECT_EQ(first.err, "ondrix: Forum F01: " + board / "FIDO/F01/3.msg" + " is private mail; left as it is\n");

  // Same name and same bytes, so what the first run remembered must turn "1 imported" into "0
  // imported" and "1 dupes".
  write_file(board / "FIDO/F01/2.msg", kWaiting);  // the same message once more
  PipedRun second = run_piped(board, {"IN"});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, "IN  F01: 0 imported, 0 failed, 2 left, 1 dupes\n");

  std::FILE* f = std::fopen((board / "ondrix.log").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string log;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) log.append(buf, n);
  std::fclose(f);
  // The whole line has to match: local time with a numeric offset such as +01:00, a space, then
  // the text as group 1. A "Z" for the offset or a carriage return at the end would fail it.
  const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d (.*))");
  std::vector<std::string> texts;
  std::istringstream lines(log);
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    texts.push_back(m[1]);
  }
  // Messages and summaries stand in the log in the order they arose, the second run appended to
  // the first, and without the "ondrix: " that stderr carries.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Forum F01: " + board / "FIDO/F01/3.msg" + " is private mail; left as it is",
                       "IN  F01: 1 imported, 0 failed, 2 left",
                       "Forum F01: " + board / "FIDO/F01/3.msg" + " is private mail; left as it is",
                       "IN  F01: 0 imported, 0 failed, 2 left, 1 dupes"}));
}

}  // namespace
}  // namespace ondrix::e2e
