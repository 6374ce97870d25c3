/*
 * Runs the log against real files and a receiver that only counts calls, so both the written text
 * and the forwarding are checked. Fixed clock values and set time zones make the stamps exact. One
 * test takes the failure path, where the log cannot be opened but forwarding must continue.
 */
#include "app/run_log.h"

#include <gtest/gtest.h>

#include <ctime>

#include "testing/temp_dir.h"

namespace ondrix::app {
namespace {

// One counter for all kinds of call: a test sees that calls were passed on, not which ones.
struct Counting : exchange::TransferProgress {
  int calls = 0;
  void begin(exchange::TransferKind, std::string_view) override { ++calls; }
  void importing(const exchange::ImportItem&) override { ++calls; }
  void scanning(const exchange::ExportItem&) override { ++calls; }
  void exporting(std::uint32_t) override { ++calls; }
  void problem(std::string_view) override { ++calls; }
  void end(const exchange::ForumTally&) override { ++calls; }
};

std::string read(const std::string& path) {
  const auto b = testing::read_bytes(path);
  return std::string(b.begin(), b.end());
}

TEST(RunLog, AppendsTimeStampedForumLinesAndProblems) {
  testing::TempDir dir;
  testing::ScopedEnv tz("TZ", "EST5");
  ::tzset();
  dir.write("ondrix.log", "earlier line\n");
  Counting inner;
  {
    RunLog log(inner, dir / "ondrix.log", [] { return std::time_t{1766400000}; });  // 2025-12-22 10:40 UTC
    log.begin(exchange::TransferKind::Import, "ECHO1");
    log.importing({});
    log.problem("Forum ECHO1: 3.msg is private mail; left as it is");
    log.end({.imported = 12, .failed = 0, .left = 2, .dupes = 1});
    log.begin(exchange::TransferKind::Export, "ECHO\x1b");
    log.end({.exported = 1});
    EXPECT_TRUE(log.written()) << log.written().error();
  }
  ::tzset();
  // Two begins, two ends, one importing and one problem.
  EXPECT_EQ(inner.calls, 6);
  // The earlier line survives because the log appends, importing() leaves no line, and the escape
  // byte in the area name comes out as readable text.
  EXPECT_EQ(read(dir / "ondrix.log"),
            "earlier line\n"
            "2025-12-22T05:40:00-05:00 Forum ECHO1: 3.msg is private mail; left as it is\n"
            "2025-12-22T05:40:00-05:00 IN  ECHO1: 12 imported, 0 failed, 2 left, 1 dupes\n"
            "2025-12-22T05:40:00-05:00 OUT ECHO\\x1B: 1 exported, 0 failed\n");
}

TEST(RunLog, ALogThatCannotBeOpenedIsReportedAndTheRunGoesOn) {
  testing::TempDir dir;
  Counting inner;
  // The parent directory does not exist, so opening fails in the constructor, which keeps the
  // error instead of throwing.
  RunLog log(inner, dir / "no/such/dir/ondrix.log");
  log.begin(exchange::TransferKind::Import, "A");
  log.end({});
  EXPECT_EQ(inner.calls, 2);
  ASSERT_FALSE(log.written());
  EXPECT_EQ(log.written().error(), "cannot open the log " + dir / "no/such/dir/ondrix.log" + ": No such file or directory");
}

TEST(RunLog, IsoTimeEastAndWest) {
  const struct {
    const char* tz;
    // TZ strings count hours west of Greenwich as positive, so IST-5:30 lies east and prints
    // +05:30.
    std::string stamp;
  } cases[] = {{"UTC0", "2025-12-22T10:40:00+00:00"}, {"IST-5:30", "2025-12-22T16:10:00+05:30"},
               {"EST5", "2025-12-22T05:40:00-05:00"}};
  for (const auto& c : cases) {
    testing::ScopedEnv tz("TZ", c.tz);
    ::tzset();
    EXPECT_EQ(iso_local_time(1766400000), c.stamp);
  }
  ::tzset();
}

}  // namespace
}  // namespace ondrix::app
