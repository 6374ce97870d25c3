// Runs the real kelvor binary, as a sysop's event script would.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace {

using ondrix::testing::read_bytes;
using ondrix::testing::TempDir;

const std::string kWriting =
    "KELVOR v2.0 - Part of the Ondrix system for Quillbox\n"
    "Written by the Ondrix developers\n"
    "Made by Ondrix Software for Quillbox sysops\n"
    "Writing Quillbox info file...\n";

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

std::string drain(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Runs kelvor in `dir`; as root it drops to nobody first, so file
// permissions hold as they do for a sysop.
Outcome run_kelvor(const std::string& dir, std::vector<std::string> args) {
  // The build tree may not be reachable for nobody (a root home, say): run a copy.
  TempDir bin;
  std::string program = bin / "kelvor";
  std::filesystem::copy_file(KELVOR_BINARY, program);
  if (::chmod(bin.path().c_str(), 0755) != 0 || ::chmod(program.c_str(), 0755) != 0) return {};
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(121);
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(122);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  Outcome o;
  // Small outputs: reading one pipe to its end before the other cannot block.
  o.out = drain(out_pipe[0]);
  o.err = drain(err_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

std::vector<std::uint8_t> record_bytes() {
  std::vector<std::uint8_t> bytes(93);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i % 50);
  return bytes;
}

// A directory the unprivileged child can work in.
void open_up(const TempDir& dir) { ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0); }

TEST(KelvorBinary, StampsTheFirstRecord) {
  TempDir dir;
  open_up(dir);
  dir.write("kelvor.dat", "Info.Dat\r\n");
  auto before = record_bytes();
  dir.write("INFO.DAT", before);
  ASSERT_EQ(::chmod((dir / "INFO.DAT").c_str(), 0666), 0);
  Outcome o = run_kelvor(dir.path(), {"AB12", "1"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, kWriting + "\n");
  EXPECT_EQ(o.err, "");
  auto after = before;
  const std::string field = "AB12 1";
  for (std::size_t i = 0; i < field.size(); ++i) after[27 + i] = static_cast<std::uint8_t>(field[i]);
  EXPECT_EQ(read_bytes(dir / "INFO.DAT"), after);
}

TEST(KelvorBinary, ReadOnlyHostFileIsLeftAsItWas) {
  TempDir dir;
  open_up(dir);
  dir.write("KELVOR.DAT", "INFO.DAT\r\n");
  auto before = record_bytes();
  dir.write("INFO.DAT", before);
  ASSERT_EQ(::chmod((dir / "INFO.DAT").c_str(), 0444), 0);
  Outcome o = run_kelvor(dir.path(), {"AB12", "1"});
  EXPECT_EQ(o.code, 3);
  EXPECT_EQ(o.out, kWriting);
  EXPECT_NE(o.err.find("INFO.DAT: Permission denied"), std::string::npos) << o.err;
  EXPECT_EQ(read_bytes(dir / "INFO.DAT"), before);
}

TEST(KelvorBinary, UnreadableDataFileIsReported) {
  TempDir dir;
  open_up(dir);
  dir.write("KELVOR.DAT", "INFO.DAT\r\n");
  ASSERT_EQ(::chmod((dir / "KELVOR.DAT").c_str(), 0), 0);
  auto before = record_bytes();
  dir.write("INFO.DAT", before);
  ASSERT_EQ(::chmod((dir / "INFO.DAT").c_str(), 0666), 0);
  Outcome o = run_kelvor(dir.path(), {"AB12", "1"});
  EXPECT_EQ(o.code, 3);
  EXPECT_EQ(o.out, kWriting);
  EXPECT_NE(o.err.find("KELVOR.DAT: Permission denied"), std::string::npos) << o.err;
  EXPECT_EQ(read_bytes(dir / "INFO.DAT"), before);
}

TEST(KelvorBinary, NoDataFileEndsWithCodeTwo) {
  TempDir dir;
  open_up(dir);
  Outcome o = run_kelvor(dir.path(), {"AB12", "1"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.out, kWriting.substr(0, kWriting.find("Writing")) +
                       "KELVOR.DAT is not in the current directory!\n");
}

}  // namespace
