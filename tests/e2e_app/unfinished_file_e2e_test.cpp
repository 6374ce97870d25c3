// ondrix run as another user than the tosser: no read lease can be had, so
// the settle time alone keeps it from taking a file its writer has not done.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "config/forum_record.h"
#include "testing/forum_file_bytes.h"
#include "testing/peer_program.h"
#include "testing/subprocess.h"

namespace ondrix::e2e {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A stored-message file: the 190-byte header (names, subject, date) and `body`.
Bytes msg_file(const std::string& subject, const std::string& body) {
  Bytes out(190, 0);
  const auto put = [&](std::size_t at, const std::string& text) { std::memcpy(out.data() + at, text.data(), text.size()); };
  put(0, "Tosser");
  put(36, "All");
  put(72, subject);
  put(144, "25 Dec 26  12:00:00");
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::string numbered_lines(int count) {
  std::string body;
  char line[80];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(line, sizeof line, "Line %03d of a text its writer puts down in two goes\r", i);
    body += line;
  }
  return body + '\0';
}

// How often `needle` stands in `hay`.
int occurrences(const Bytes& hay, const std::string& needle) {
  int n = 0;
  for (auto it = hay.begin(); (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end(); ++it) ++n;
  return n;
}

Bytes read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  Bytes out;
  if (fd < 0) return out;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
  ::close(fd);
  return out;
}

// Root writes F01's 2.MSG: its closing NUL first, then half the text, a
// pause of 2.5 s, then the rest. ondrix (the unprivileged user, with the
// default settle time) runs during the pause and after the writer is done:
// the message is stored once and whole, by the later run, and the run says
// once, for both forums, that it has no leases.
TEST(UnfinishedFile, AWriterThatPausesMidFileHasItsMessageStoredOnceWholeByALaterRun) {
  if (::geteuid() != 0) {
    const char* why = "needs root: the writer and ondrix must be different users";
    if (testing::peers_required()) FAIL() << why << " (ONDRIX_REQUIRE_PEERS is set)";
    GTEST_SKIP() << why;
  }
  Board board;
  board.write_config();
  board.write_forums(2, true);
  for (const std::string name : {"F01", "F02"}) board.write_host_base(name);
  const std::string ready = board / "FIDO/F02/2.MSG";
  {
    const Bytes other = msg_file("Ready", numbered_lines(3));
    const int fd = ::open(ready.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
    ::close(fd);
  }

  const std::string path = board / "FIDO/F01/2.MSG";
  const Bytes whole = msg_file("Paused", numbered_lines(200));
  int half_written[2];
  ASSERT_EQ(::pipe(half_written), 0);
  const pid_t writer = testing::start_child([&] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return 1;
    const std::size_t half = whole.size() / 2;
    if (::pwrite(fd, whole.data() + whole.size() - 1, 1, static_cast<off_t>(whole.size() - 1)) != 1) return 2;
    if (::pwrite(fd, whole.data(), half, 0) != static_cast<ssize_t>(half)) return 3;
    if (::write(half_written[1], "h", 1) != 1) return 4;
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const std::size_t rest = whole.size() - 1 - half;
    if (::pwrite(fd, whole.data() + half, rest, static_cast<off_t>(half)) != static_cast<ssize_t>(rest)) return 5;
    return ::close(fd) == 0 ? 0 : 6;
  });
  char c = 0;
  ASSERT_EQ(::read(half_written[0], &c, 1), 1);
  ::close(half_written[0]);
  ::close(half_written[1]);

  const PipedRun during = run_piped(board, {"IN"});
  EXPECT_EQ(during.exit_code, 0) << during.err;
  EXPECT_EQ(during.out, "IN  F01: 0 imported, 0 failed, 1 left\nIN  F02: 1 imported, 0 failed\n");
  const std::size_t told = during.err.find("no read lease on ");
  ASSERT_NE(told, std::string::npos) << during.err;
  EXPECT_EQ(during.err.find("no read lease", told + 1), std::string::npos) << "said more than once:\n" << during.err;
  EXPECT_NE(during.err.find("Run ondrix as the tosser's user"), std::string::npos) << during.err;
  EXPECT_EQ(testing::wait_child(writer), 0);
  ASSERT_EQ(read_file(path), whole) << "the writer's file was touched";

  const PipedRun after = run_piped(board, {"IN"});
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(after.out, "IN  F01: 1 imported, 0 failed\nIN  F02: 0 imported, 0 failed\n");
  EXPECT_FALSE(std::filesystem::exists(path));
  const Bytes base = read_file(board / "QBOX/F01");
  for (int i = 1; i <= 200; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "Line %03d of", i);
    ASSERT_EQ(occurrences(base, line), 1) << line;
  }
}

}  // namespace
}  // namespace ondrix::e2e
