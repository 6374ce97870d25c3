// The real program under a file size limit (ulimit -f, prlimit --fsize): the
// write past it fails, is reported and ends in exit code 4, instead of
// SIGXFSZ ending the run without a word; the next run stores the rest once.
#include <gtest/gtest.h>

#include "board_check.h"
#include "program_run.h"

namespace ondrix::reliability {
namespace {

using namespace exchange::test;

void three_long_messages(const testing::TempDir& dir) {
  write_program_board(dir);
  for (int n = 2; n <= 4; ++n) {
    std::string body;
    for (int line = 0; line < 2000; ++line) body += "Line " + std::to_string(line) + " of a long message\r";
    dir.write("FIDO/" + std::to_string(n) + ".msg", fido_msg("Ann", "All", "BIG" + std::to_string(n), body));
  }
}

std::multiset<std::string> subjects_in(const testing::TempDir& dir) {
  std::multiset<std::string> out;
  for (const auto& m : walk_chain(testing::read_bytes(dir / "HOST/GENERAL.MSG"))) out.insert(trimmed(m.header.subject()));
  return out;
}

TEST(FileSizeLimit, WritePastTheLimitIsReportedAndTheNextRunFinishes) {
  testing::TempDir clean;
  three_long_messages(clean);
  ASSERT_EQ(run_ondrix(ONDRIX_BINARY, clean.path(), "IN").exit_code, 0);

  testing::TempDir dir;
  three_long_messages(dir);
  const OndrixRun limited = run_ondrix(ONDRIX_BINARY, dir.path(), "IN", {}, 100000);
  EXPECT_FALSE(limited.killed);
  EXPECT_EQ(limited.exit_code, 4) << limited.err;
  EXPECT_NE(limited.err.find("File too large"), std::string::npos) << limited.err;

  const OndrixRun again = run_ondrix(ONDRIX_BINARY, dir.path(), "IN");
  EXPECT_EQ(again.exit_code, 0) << again.err;
  // Each long file became several host messages, as in a run without the
  // limit: none lost, none twice.
  EXPECT_EQ(subjects_in(dir), subjects_in(clean));
  Count c;
  check_base(testing::read_bytes(dir / "HOST/GENERAL.MSG"), testing::read_bytes(dir / "HOST/GENERAL.MSG.NDX"), {}, c);
  EXPECT_TRUE(c.clean()) << c.first;
}

}  // namespace
}  // namespace ondrix::reliability
