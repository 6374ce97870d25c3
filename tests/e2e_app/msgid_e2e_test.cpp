// MSGID serials over many real OUT runs: close together, with the serial
// file lost, with the clock set back, several runs at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "board.h"
#include "testing/exchange_run.h"
#include "testing/peer_program.h"

namespace ondrix::e2e {
namespace {

using exchange::test::Bytes;

constexpr int kMessages = 25;

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.good()) << path;
}

// Forum `name`'s base with kMessages messages, all waiting for export.
void fill_base(const Board& board, const std::string& name) {
  Bytes host = exchange::test::base_block(kMessages, 1, kMessages);
  for (int n = 1; n <= kMessages; ++n)
    exchange::test::append(host, exchange::test::host_message(n, "ANN", "NUMBER " + std::to_string(n), "Hello", true));
  write_file(board / ("QBOX/" + name), host);
}

// The serial of every MSGID the forum's .msg files carry; the files are
// then erased, as the tosser would take them.
void take_serials(const Board& board, const std::string& name, std::multiset<std::string>& serials) {
  for (const auto& e : std::filesystem::directory_iterator(board / ("FIDO/" + name))) {
    const Bytes bytes = testing::read_bytes(e.path());
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t at = text.find("\x01MSGID: ");
    EXPECT_NE(at, std::string::npos) << e.path();
    if (at == std::string::npos) continue;
    const std::size_t end = text.find('\r', at);
    const std::string id = text.substr(at + 8, end - at - 8);
    serials.insert(id.substr(id.find(' ') + 1));
    std::filesystem::remove(e.path());
  }
}

std::string faketime_path() {
  for (const char* p : {"/usr/bin/faketime", "/usr/local/bin/faketime"})
    if (::access(p, X_OK) == 0) return p;
  return "";
}

// One OUT run, under faketime at `offset` when one is given ("-1d").
PipedRun run_out(const Board& board, const std::string& offset) {
  std::vector<std::string> argv{board.program(), "OUT"};
  auto env = board.env();
  if (!offset.empty()) {
    argv.insert(argv.begin(), {faketime_path(), "-f", offset});
    env.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0");
  }
  return testing::run_program(argv, {.dir = board.path(), .env = env, .unprivileged = true});
}

TEST(MsgidE2e, NoSerialGivenTwiceAcrossRunsALostFileAndAClockSetBack) {
  const struct {
    const char* name;
    std::string offset;  // of the clock for the runs after the file is lost
  } cases[] = {
      {"the clock right", ""},
      {"the clock set back a day", "-1d"},
      {"the clock set back a week", "-7d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.offset.empty()) {
      ONDRIX_REQUIRE_PROGRAM("faketime");
      ASSERT_NE(faketime_path(), "");
    }
    Board board;
    board.write_config();
    board.write_forums(1);
    board.write_host_base("F01");
    write_file(board / "ondrix.toml", testing::bytes_of("[export]\nmsgid = true\n"));
    std::multiset<std::string> serials;
    for (int run = 0; run < 8; ++run) {
      fill_base(board, "F01");
      const PipedRun r = run_out(board, "");
      ASSERT_EQ(r.exit_code, 0) << r.err;
      take_serials(board, "F01", serials);
    }
    ASSERT_EQ(serials.size(), 8u * kMessages);
    std::filesystem::remove(board / "ondrix.msgid");
    fill_base(board, "F01");
    const PipedRun r = run_out(board, c.offset);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    take_serials(board, "F01", serials);
    ASSERT_EQ(serials.size(), 9u * kMessages);
    EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), serials.size());
  }
}

TEST(MsgidE2e, RunsAtOnceShareNoSerial) {
  constexpr int kForums = 4;
  Board board;
  board.write_config();
  board.write_forums(kForums);
  write_file(board / "ondrix.toml", testing::bytes_of("[export]\nmsgid = true\n"));
  // One run a forum, all at once: each waits for no other, only the serials are shared.
  std::vector<std::thread> runs;
  std::vector<PipedRun> results(kForums);
  for (int i = 1; i <= kForums; ++i) {
    board.write_host_base(forum_name(i));
    fill_base(board, forum_name(i));
  }
  for (int i = 0; i < kForums; ++i)
    runs.emplace_back([&, i] { results[static_cast<std::size_t>(i)] = run_out(board, ""); });
  for (auto& t : runs) t.join();
  for (const PipedRun& r : results) EXPECT_EQ(r.exit_code, 0) << r.err;
  std::multiset<std::string> serials;
  for (int i = 1; i <= kForums; ++i) take_serials(board, forum_name(i), serials);
  EXPECT_EQ(serials.size(), static_cast<std::size_t>(kForums) * kMessages);
  EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), serials.size());
}

}  // namespace
}  // namespace ondrix::e2e
