/*
 * Runs run_kelvor in process against real files in temporary directories, with both output streams
 * captured. The usual course is to fill a host file with a known pattern, run the tool, then
 * compare exit code, console text and file bytes with an expectation built by stamped, or with the
 * untouched original where the run must not write. Drives and PATH are set through scoped
 * environment variables, so those tests do not lean on the machine's own settings.
 */
#include "kelvor/kelvor_run.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "platform/file.h"
#include "kelvor/info_record.h"
#include "testing/temp_dir.h"

namespace ondrix::stamper {
namespace {

using testing::bytes_of;
using testing::read_bytes;
using testing::TempDir;

const std::string kBanner =
    "KELVOR v2.0 - Part of the Ondrix system for Quillbox\n"
    "Written by the Ondrix developers\n"
    "Made by Ondrix Software for Quillbox sysops\n";
// Must stay below kBanner: strings in one file are constructed in the order of their definitions,
// and this one is built from the other.
const std::string kWriting = kBanner + "Writing Quillbox info file...\n";

// Every byte distinct from its neighbours and from blanks and digits, so a
// stray write anywhere shows.
std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // Values run from 0x80 to 0xFE and repeat after 127 bytes, not after 93, so records differ from
  // each other: byte 27 of the first record is 0xBE and byte 27 of the second is 0xCE. Stamping
  // the wrong record therefore shows.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(0x80 + (i * 7) % 127);
  return bytes;
}

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

Outcome run(const std::vector<std::string>& parameters, const std::string& dir) {
  std::ostringstream out, err;
  int code = run_kelvor(parameters, dir, out, err);
  return {code, out.str(), err.str()};
}

// The original bytes with the six stamped ones replaced.
std::vector<std::uint8_t> stamped(std::vector<std::uint8_t> bytes, const std::string& field, char digit) {
  // The field must already be padded to 5 characters. The offsets are plain numbers here, so a
  // changed constant in info_record.h fails the tests instead of moving the expectation along with
  // it.
  for (std::size_t i = 0; i < 5; ++i) bytes[27 + i] = static_cast<std::uint8_t>(field[i]);
  bytes[32] = static_cast<std::uint8_t>(digit);
  return bytes;
}

struct StampCase {
  std::vector<std::string> parameters;
  std::string field;
  char digit;
};

TEST(KelvorRun, WritesTheTwoValuesAndNothingElse) {
  const StampCase cases[] = {
      {{"AB12", "1"}, "AB12 ", '1'},
      {{"ABCDE", "7x"}, "ABCDE", '7'},
      {{"ab", "9"}, "ab   ", '9'},       // no case change
      {{"Q", "0"}, "Q    ", '0'},
      {{"Q", "A"}, "Q    ", '0'},
      {{"Q", ":"}, "Q    ", '0'},        // just above '9'
      {{"Q", "/"}, "Q    ", '0'},        // just below '0'
      {{"Q", ""}, "Q    ", '0'},
      {{"Q"}, "Q    ", '0'},
      {{}, "     ", '0'},
      {{"TOOLONG", "5"}, "TOOLO", '5'},  // cut to the field
  };
  for (const StampCase& c : cases) {
    SCOPED_TRACE(c.field + "/" + c.digit);
    // A fresh directory per case, so no case finds bytes stamped by the one before.
    TempDir dir;
    dir.write("KELVOR.DAT", "INFO.DAT\r\n");
    const auto before = pattern(kInfoRecordSize);
    dir.write("INFO.DAT", before);
    Outcome r = run(c.parameters, dir.path());
    EXPECT_EQ(r.code, kExitDone);
    EXPECT_EQ(r.out, kWriting + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_bytes(dir / "INFO.DAT"), stamped(before, c.field, c.digit));
  }
}

TEST(KelvorRun, LaterRecordsAndFileLengthAreKept) {
  TempDir dir;
  // Only the first line counts: IGNORED.DAT does not exist, so an attempt to open it would fail
  // the run.
  dir.write("KELVOR.DAT", "INFO.DAT\r\nIGNORED.DAT\r\n");
  const auto before = pattern(3 * kInfoRecordSize);
  dir.write("INFO.DAT", before);
  Outcome r = run({"AB12", "1"}, dir.path());
  EXPECT_EQ(r.code, kExitDone);
  // The file is 279 bytes long; bytes 93 to 278 must come back unchanged, and comparing the
  // vectors checks the length too.
  EXPECT_EQ(read_bytes(dir / "INFO.DAT"), stamped(before, "AB12 ", '1'));
}

TEST(KelvorRun, FindsItsFilesUnderDosNames) {
  struct Case {
    const char* data_file;  // KELVOR.DAT as it is spelt on disk
    std::string line;       // its first line; "@" stands for the run directory
  };
  const Case cases[] = {
      {"kelvor.dat", "BOARD\\DATA\\INFO.DAT\r\n"},  // relative, components in any case
      {"Kelvor.Dat", "Q:\\DATA\\INFO.DAT\x1A"},     // drive mapping; 0x1A ends the text
      {"KELVOR.DAT", "@/board/DATA/Info.dat"},       // absolute name, no line end
      {"KELVOR.DAT", "BOARD/DATA/INFO.DAT\nX"},       // LF alone ends the line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    dir.mkdir("board");
    dir.mkdir("board/data");
    const auto before = pattern(kInfoRecordSize);
    dir.write("board/data/info.dat", before);
    std::string line = c.line;
    if (line.front() == '@') line = dir.path() + line.substr(1);
    dir.write(c.data_file, line);
    // With Q standing for board, Q:\DATA\INFO.DAT leads to the same board/data/info.dat as the
    // other rows.
    testing::ScopedEnv drive("ONDRIX_DRIVE_Q", dir / "board");
    Outcome r = run({"X", "3"}, dir.path());
    EXPECT_EQ(r.code, kExitDone) << r.err;
    EXPECT_EQ(read_bytes(dir / "board/data/info.dat"), stamped(before, "X    ", '3'));
  }
}

TEST(KelvorRun, DataFileOnlyOnPathIsNotFound) {
  TempDir dir;
  dir.mkdir("elsewhere");
  // Taken from either directory, ../INFO.DAT is the real INFO.DAT, so a run that did use this file
  // would succeed and change the bytes compared below.
  dir.write("elsewhere/KELVOR.DAT", "../INFO.DAT\r\n");
  dir.mkdir("here");
  const auto before = pattern(kInfoRecordSize);
  dir.write("INFO.DAT", before);
  testing::ScopedEnv path("PATH", dir / "elsewhere");
  Outcome r = run({"AB12", "1"}, dir / "here");
  EXPECT_EQ(r.code, kExitNoDataFile);
  EXPECT_EQ(r.out, kBanner + "KELVOR.DAT is not in the current directory!\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_bytes(dir / "INFO.DAT"), before);
}

TEST(KelvorRun, FailedFileStepWritesNothingAndSaysWhy) {
  struct Case {
    const char* name;
    std::string data_line;                 // first line of KELVOR.DAT
    std::optional<std::size_t> host_size;  // INFO.DAT's size; none: no INFO.DAT
    std::string reason;                    // expected in the message
    std::string names;                     // the file the message names
  };
  // 308 characters, the first 300 of them L, so a cut at 255 leaves nothing but L. The colon
  // expected right after the 255th L in the message proves where the cut fell.
  const std::string long_name = std::string(300, 'L') + "INFO.DAT";
  const Case cases[] = {
      {"missing host file", "INFO.DAT", std::nullopt, "No such file or directory", "/INFO.DAT"},
      {"50-byte host file", "INFO.DAT", 50, "shorter than one 93-byte record (50 bytes)", "/INFO.DAT"},
      {"0-byte host file", "INFO.DAT", 0, "shorter than one 93-byte record (0 bytes)", "/INFO.DAT"},
      {"empty first line", "\r\nINFO.DAT", 93, "the first line is empty", "/KELVOR.DAT"},
      {"host path through a file", "INFO.DAT/X", 93, "Not a directory", "/INFO.DAT/X"},
      {"host name is a directory", "SUB", 93, "Is a directory", "/SUB"},
      {"unmapped drive", "Z:\\INFO.DAT", 93, "set ONDRIX_DRIVE_Z", "/KELVOR.DAT"},
      // Only the first 255 characters name the file, so INFO.DAT is not reached.
      {"overlong first line", long_name, 93, "No such file or directory", std::string(255, 'L') + ":"},
      // A name that would drive the terminal is spelled out.
      {"control bytes in the name", "\x1b[2JINFO\x9b" ".DAT", std::nullopt, "No such file", "\\x1B[2JINFO\\x9B.DAT"},
  };
  // Held for the entire loop, so a drive setting in the machine's own environment cannot reach the
  // Z: row.
  testing::ScopedEnv no_drive("ONDRIX_DRIVE_Z", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.mkdir("SUB");
    dir.write("KELVOR.DAT", c.data_line + "\r\n");
    std::vector<std::uint8_t> before;
    // Asks whether a size is given, not whether it is nonzero: size 0 still creates an empty
    // INFO.DAT.
    if (c.host_size) {
      before = pattern(*c.host_size);
      dir.write("INFO.DAT", before);
    }
    Outcome r = run({"AB12", "1"}, dir.path());
    EXPECT_EQ(r.code, kExitFileFailed);
    EXPECT_EQ(r.out, kWriting);  // no closing empty line
    EXPECT_EQ(r.err.rfind("kelvor: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    // The last byte is left out, since it is the newline that ends the message; a line break
    // inside a name would be caught.
    for (std::size_t i = 0; i + 1 < r.err.size(); ++i)
      EXPECT_TRUE(r.err[i] >= 0x20 && r.err[i] < 0x7F) << "byte " << i << " of " << r.err;
    if (c.host_size)
      EXPECT_EQ(read_bytes(dir / "INFO.DAT"), before);
    else
      EXPECT_FALSE(platform::path_exists(dir / "INFO.DAT"));  // never created
  }
}

TEST(KelvorRun, FailedWriteIsReported) {
  // /dev/full opens and reads, but every write fails with ENOSPC.
  if (!platform::path_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  dir.write("KELVOR.DAT", "/dev/full\r\n");
  // The 93-byte read succeeds, as /dev/full supplies zero bytes, so the length check passes and
  // the failure comes from write_at.
  Outcome r = run({"AB12", "1"}, dir.path());
  EXPECT_EQ(r.code, kExitFileFailed);
  EXPECT_EQ(r.out, kWriting);
  EXPECT_NE(r.err.find("cannot write /dev/full: No space left on device"), std::string::npos) << r.err;
}

TEST(KelvorRun, HelpPrintsUsageAndTouchesNothing) {
  for (const char* word : {"--help", "-h"}) {
    SCOPED_TRACE(word);
    TempDir dir;
    dir.write("KELVOR.DAT", "INFO.DAT\r\n");
    const auto before = pattern(kInfoRecordSize);
    dir.write("INFO.DAT", before);
    Outcome r = run({word}, dir.path());
    EXPECT_EQ(r.code, kExitDone);
    EXPECT_EQ(r.out, kUsageText);
    EXPECT_EQ(r.err, "");
    // Comparing with kUsageText proves nothing about its wording, so the note on long texts is
    // looked for separately.
    EXPECT_NE(r.out.find("cut"), std::string::npos);
    EXPECT_EQ(read_bytes(dir / "INFO.DAT"), before);
    // Nor does it need KELVOR.DAT.
    TempDir empty;
    EXPECT_EQ(run({word}, empty.path()).code, kExitDone);
  }
}

TEST(KelvorRun, VersionPrintsTheProjectVersionAndNeedsNoDataFile) {
  TempDir dir;
  Outcome r = run({"--version"}, dir.path());
  EXPECT_EQ(r.code, kExitDone);
  // The number is spelled out, so this line has to change together with ONDRIX_VERSION.
  EXPECT_EQ(r.out, "kelvor 2.1.0\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace ondrix::stamper
