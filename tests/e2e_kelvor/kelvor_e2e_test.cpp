// Runs the real kelvor binary, as a sysop's event script would.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/subprocess.h"
#include "testing/temp_dir.h"

namespace {

using ondrix::testing::ProgramRun;
using ondrix::testing::read_bytes;
using ondrix::testing::run_program;
using ondrix::testing::TempDir;

const std::string kWriting =
    "KELVOR v2.0 - Part of the Ondrix system for Quillbox\n"
    "Written by the Ondrix developers\n"
    "Made by Ondrix Software for Quillbox sysops\n"
    "Writing Quillbox info file...\n";

// Runs kelvor in `dir`; as root it drops to nobody first, so file
// permissions hold as they do for a sysop.
ProgramRun run_kelvor(const std::string& dir, const std::vector<std::string>& args) {
  // The build tree may not be reachable for nobody (a root home, say): run a copy.
  TempDir bin;
  const std::string program = bin / "kelvor";
  std::filesystem::copy_file(KELVOR_BINARY, program);
  if (::chmod(bin.path().c_str(), 0755) != 0 || ::chmod(program.c_str(), 0755) != 0) return {};
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, {.dir = dir, .unprivileged = true});
}

std::vector<std::uint8_t> record_bytes() {
  std::vector<std::uint8_t> bytes(93);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i % 50);
  return bytes;
}

// A directory the unprivileged child can work in.
void open_up(const TempDir& dir) { ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0); }

// An open directory with the data file `data_name` naming `info_name`, and
// that host file holding record_bytes(), writable by all.
void lay_out(const TempDir& dir, const std::string& data_name, const std::string& info_name) {
  ASSERT_NO_FATAL_FAILURE(open_up(dir));
  dir.write(data_name, info_name + "\r\n");
  dir.write("INFO.DAT", record_bytes());
  ASSERT_EQ(::chmod((dir / "INFO.DAT").c_str(), 0666), 0);
}

TEST(KelvorBinary, StampsTheFirstRecord) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(lay_out(dir, "kelvor.dat", "Info.Dat"));
  ProgramRun o = run_kelvor(dir.path(), {"AB12", "1"});
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.out, kWriting + "\n");
  EXPECT_EQ(o.err, "");
  auto after = record_bytes();
  const std::string field = "AB12 1";
  for (std::size_t i = 0; i < field.size(); ++i) after[27 + i] = static_cast<std::uint8_t>(field[i]);
  EXPECT_EQ(read_bytes(dir / "INFO.DAT"), after);
}

// A file kelvor cannot open as it needs: code 3, the file named, the record untouched.
TEST(KelvorBinary, FileItCannotOpenIsNamedAndNothingChanges) {
  struct Case {
    const char* file;
    mode_t mode;
    const char* message;
  };
  for (const Case& c : {Case{"INFO.DAT", 0444, "INFO.DAT: Permission denied"},
                        Case{"KELVOR.DAT", 0, "KELVOR.DAT: Permission denied"}}) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(lay_out(dir, "KELVOR.DAT", "INFO.DAT"));
    ASSERT_EQ(::chmod((dir / c.file).c_str(), c.mode), 0);
    ProgramRun o = run_kelvor(dir.path(), {"AB12", "1"});
    EXPECT_EQ(o.exit_code, 3);
    EXPECT_EQ(o.out, kWriting);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(read_bytes(dir / "INFO.DAT"), record_bytes());
  }
}

TEST(KelvorBinary, NoDataFileEndsWithCodeTwo) {
  TempDir dir;
  open_up(dir);
  ProgramRun o = run_kelvor(dir.path(), {"AB12", "1"});
  EXPECT_EQ(o.exit_code, 2);
  EXPECT_EQ(o.out, kWriting.substr(0, kWriting.find("Writing")) +
                       "KELVOR.DAT is not in the current directory!\n");
}

}  // namespace
