// Host bases as a killed run, a full disk or an older program leaves them:
// after one import every message has one header and one number, and every
// index record leads to the header that holds its number.
#include <gtest/gtest.h>

#include "board_check.h"
#include "runs/import_run.h"
#include "testing/exchange_run.h"

namespace ondrix::reliability {
namespace {

using namespace exchange::test;

TEST(StartingStates, OneHeaderPerNumberAndAWholeIndexAfterARun) {
  Bytes two = base_block(2, 1, 2);
  append(two, host_message(1, "A", "OLD1", "first", false));   // blocks 1-2
  append(two, host_message(2, "A", "OLD2", "second", false));  // blocks 3-4, ends at 640
  Bytes whole_orphan = two;
  append(whole_orphan, host_message(3, "K", "ORPHAN", "stored, never counted", false));
  Bytes torn_orphan = two;
  Bytes torn = host_message(3, "K", "ORPHAN", std::string(400, 't'), false);
  torn.resize(300);
  append(torn_orphan, torn);
  Bytes junk_behind_count = index_of({2, 4, 8, 40, 2});
  append(junk_behind_count, Bytes{0x81, 0, 7});  // not even whole records
  Bytes new_base_orphan = base_block(0, 0, 0);
  append(new_base_orphan, host_message(1, "K", "ORPHAN", "first run killed before block 0", false));

  struct Case {
    const char* name;
    Bytes host;
    std::optional<Bytes> index;
    std::set<std::string> kept;
    bool reported;  // an index rebuilt is told once
  };
  const std::vector<Case> cases = {
      {"base without its index", two, std::nullopt, {"OLD1", "OLD2"}, true},
      {"index shorter than the base", two, index_of({2}), {"OLD1", "OLD2"}, true},
      {"base and a whole orphan", whole_orphan, index_of({2, 4}), {"OLD1", "OLD2"}, false},
      {"base and a torn orphan", torn_orphan, index_of({2, 4}), {"OLD1", "OLD2"}, false},
      {"orphan with its index record", whole_orphan, index_of({2, 4, 6}), {"OLD1", "OLD2"}, false},
      {"new base with an orphan, no index", new_base_orphan, std::nullopt, {}, false},
      {"index with junk behind the count", two, junk_behind_count, {"OLD1", "OLD2"}, false},
      {"new base, index with junk", base_block(0, 0, 0), junk_behind_count, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    b.dir.write("HOST/GENERAL.MSG", c.host);
    if (c.index) b.dir.write("HOST/GENERAL.MSG.NDX", *c.index);
    b.dir.write("FIDO/2.msg", fido_msg("New", "All", "NEW2", "new text\r"));
    b.dir.write("FIDO/3.msg", fido_msg("New", "All", "NEW3", "more new text\r"));
    RecordingProgress p;
    const exchange::ForumTally t = exchange::import_forum(b.forum, b.settings, p);
    EXPECT_EQ(t.imported, 2u);
    EXPECT_EQ(p.problems.size(), c.reported ? 1u : 0u);
    if (c.reported && !p.problems.empty()) {
      EXPECT_NE(p.problems[0].find("rebuilt"), std::string::npos) << p.problems[0];
    }
    std::set<std::string> all = c.kept;
    all.insert({"NEW2", "NEW3"});
    Count count;
    check_base(b.host(), b.index(), all, count);
    EXPECT_TRUE(count.clean()) << count.first;
    for (const auto& m : walk_chain(b.host())) EXPECT_NE(trimmed(m.header.subject()), "ORPHAN");

    // Once mended, the next run has nothing to tell.
    b.dir.write("FIDO/2.msg", fido_msg("New", "All", "NEW4", "later\r"));
    RecordingProgress again;
    EXPECT_EQ(exchange::import_forum(b.forum, b.settings, again).imported, 1u);
    EXPECT_TRUE(again.problems.empty());
  }
}

}  // namespace
}  // namespace ondrix::reliability
