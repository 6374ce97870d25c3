/*
 * Feeds the run log through two string streams and compares the complete text, so wording,
 * spacing, line order and the split between report and problems are all held fixed. One group of
 * tests goes through begin(), the progress calls and end(); the last calls tally_line() directly
 * with an area name that needs no escaping.
 */
#include "app/batch_log.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ondrix::app {
namespace {

TEST(BatchLog, OneLinePerForumAndOneLinePerProblem) {
  std::ostringstream out, err;
  BatchLog log(out, err);

  log.begin(exchange::TransferKind::Import, "GENERAL");
  exchange::ImportItem item;
  item.from = "Someone";
  // Progress calls add nothing to either stream, so two of them still leave a single line for the
  // forum.
  log.importing(item);
  log.importing(item);
  log.problem("Forum GENERAL: cannot read /fido/7.msg");
  log.end({.imported = 12, .exported = 0, .failed = 1, .left = 0});

  // The same log serves the next forum: begin() replaces the direction and area that end() prints.
  log.begin(exchange::TransferKind::Export, "TECH");
  log.scanning({});
  log.exporting(5);
  log.end({.imported = 0, .exported = 3, .failed = 0});

  log.begin(exchange::TransferKind::Import, "BUSY");
  log.end({.imported = 2, .exported = 0, .failed = 0, .left = 1});  // a tosser still writing one

  EXPECT_EQ(out.str(),
            "IN  GENERAL: 12 imported, 1 failed\n"
            "OUT TECH: 3 exported, 0 failed\n"
            "IN  BUSY: 2 imported, 0 failed, 1 left\n");
  EXPECT_EQ(err.str(), "ondrix: Forum GENERAL: cannot read /fido/7.msg\n");
}

TEST(BatchLog, ControlBytesNeverReachTheLogRaw) {
  std::ostringstream out, err;
  BatchLog log(out, err);
  log.begin(exchange::TransferKind::Export, "A\x1b[2JB");
  // The length of 10 keeps the zero byte inside the string; built from the bare literal it would
  // end after "bad".
  log.problem(std::string("bad\0name\x7f\x9b", 10));
  log.end({});
  EXPECT_EQ(out.str(), "OUT A\\x1B[2JB: 0 exported, 0 failed\n");
  // 0x9B, an 8-bit CSI, arrives as its code page 437 glyph (U+00A2).
  EXPECT_EQ(err.str(), "ondrix: bad\\x00name\\x7F\xC2\xA2\n");
}

}  // namespace
}  // namespace ondrix::app

namespace ondrix::app {
namespace {

TEST(BatchLog, LeftAndDupesAreCountedOnlyWhenThereAreAny) {
  using exchange::TransferKind;
  // Counts not named in a row are zero. The second row has left at 0 and dupes at 3, so its line
  // goes straight from the failures to ", 3 dupes".
  const struct {
    TransferKind kind;
    exchange::ForumTally tally;
    std::string line;
  } cases[] = {
      {TransferKind::Import, {.imported = 12, .failed = 0, .left = 2, .dupes = 1}, "IN  ECHO1: 12 imported, 0 failed, 2 left, 1 dupes"},
      {TransferKind::Import, {.imported = 1, .failed = 1, .left = 0, .dupes = 3}, "IN  ECHO1: 1 imported, 1 failed, 3 dupes"},
      {TransferKind::Import, {.imported = 0, .failed = 0, .left = 4, .dupes = 0}, "IN  ECHO1: 0 imported, 0 failed, 4 left"},
      {TransferKind::Export, {.exported = 5, .failed = 0}, "OUT ECHO1: 5 exported, 0 failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(tally_line(c.kind, "ECHO1", c.tally), c.line);
}

}  // namespace
}  // namespace ondrix::app
