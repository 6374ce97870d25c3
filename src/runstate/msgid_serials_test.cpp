#include "runstate/msgid_serials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include "platform/io_error.h"
#include "runstate/state_file.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"

namespace ondrix::exchange {
namespace {

constexpr std::time_t kNow = 1'800'000'000;
constexpr std::uint64_t kStart = kNow + MsgidSerials::kStartLead;

std::string content(const std::string& path) { return read_state_file(path).value_or("(none)"); }

TEST(MsgidSerials, StartsAboveTheHigherMarkOrFarAheadOfTheClockWhenThereIsNone) {
  const struct {
    const char* name;
    std::optional<std::string> file, copy;
    std::uint64_t first;
  } cases[] = {
      {"none", std::nullopt, std::nullopt, kStart},
      {"empty", "", std::nullopt, kStart},
      {"not a number", "x\n", "12ab\n", kStart},
      {"digits after a line end", "1800000500\n7\n", std::nullopt, kStart},
      {"past 32 bits", "99999999999\n", std::nullopt, kStart},
      {"the file", "1800000500\n", std::nullopt, 1'800'000'500},
      {"the copy, the file lost", std::nullopt, "1800000500\n", 1'800'000'500},
      {"the copy, the file garbled", "\n", "1800000500", 1'800'000'500},
      {"the higher of two", "1800000400\n", "1800000500\n", 1'800'000'500},
      {"the higher of two, other way", "1800000600\n", "1800000500\n", 1'800'000'600},
      {"a mark behind the clock", "1000\n", "1000\n", kNow},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const std::string state = dir / "ondrix.msgid";
    if (c.file) dir.write("ondrix.msgid", *c.file);
    if (c.copy) dir.write("ondrix.msgid.copy", *c.copy);
    // CHECK's look at the marks foretells the start and writes nothing.
    const MsgidSerials::Inspection seen = MsgidSerials::inspect(state, kNow);
    EXPECT_EQ(seen.start, c.first) << c.name;
    EXPECT_EQ(seen.problem, "") << c.name;
    EXPECT_EQ(content(state), c.file.value_or("(none)")) << c.name;
    MsgidSerials s(state, [] { return kNow; });
    EXPECT_EQ(s.next(), c.first) << c.name;
    // The reservation is in both files before the serial is handed out.
    const std::string reserved = std::to_string(c.first + MsgidSerials::kFirstBlock) + "\n";
    EXPECT_EQ(content(state), reserved) << c.name;
    EXPECT_EQ(content(state + ".copy"), reserved) << c.name;
  }
}

TEST(MsgidSerials, UniqueAcrossRunsKillsAndALostFile) {
  testing::TempDir dir;
  const std::string state = dir / "ondrix.msgid";
  std::time_t now = kNow;
  auto clock = [&] { return now; };
  std::set<std::uint32_t> seen;
  {
    MsgidSerials s(state, clock, 256);
    // Blocks grow 64, 128, 256, 256...: 1000 serials cross several reservations.
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(seen.insert(s.next()).second);
  }
  EXPECT_EQ(content(state), std::to_string(kStart + 1000) + "\n");  // given back: the first not handed out
  EXPECT_EQ(content(state + ".copy"), content(state));
  // A run killed after its reservation: the next starts above it.
  EXPECT_EQ(testing::run_in_child([&] {
              auto* killed = new MsgidSerials(state, clock);
              const bool first = killed->next() == kStart + 1000;
              ::_exit(first ? 0 : 1);  // ends as a kill would: nothing given back
              return 1;
            }),
            0);
  const std::uint64_t after_kill = kStart + 1000 + MsgidSerials::kFirstBlock;
  EXPECT_EQ(content(state), std::to_string(after_kill) + "\n");
  // The file lost with the clock set back a day: the copy still counts.
  ::unlink(state.c_str());
  now = kNow - 86400;
  {
    MsgidSerials s(state, clock);
    EXPECT_EQ(s.next(), after_kill);
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(seen.insert(s.next()).second);
  }
  // Both lost, the clock right: the start is above all that went before,
  // once the clock has had the seconds to pass the serials since a start
  // without a mark (the lead is back within kStartLead).
  ::unlink(state.c_str());
  ::unlink((state + ".copy").c_str());
  now = static_cast<std::time_t>(*seen.rbegin() - MsgidSerials::kStartLead + 1);
  MsgidSerials s(state, clock);
  EXPECT_GT(s.next(), *seen.rbegin());
}

TEST(MsgidSerials, NeverMoreThanTheMostLeadAheadOfTheClock) {
  testing::TempDir dir;
  const std::string state = dir / "ondrix.msgid";
  const std::uint64_t most = kNow + MsgidSerials::kMostLead;
  dir.write("ondrix.msgid", std::to_string(most - 1) + "\n");
  std::time_t now = kNow;
  MsgidSerials s(state, [&] { return now; });
  EXPECT_EQ(s.next(), most - 1);
  EXPECT_EQ(s.next(), most);
  const std::string foretold = MsgidSerials::inspect(state, kNow).problem;
  EXPECT_NE(foretold, "");
  try {
    s.next();
    ADD_FAILURE() << "a serial past the lead";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.what(), foretold);
  }
  EXPECT_EQ(content(state), std::to_string(most + 1) + "\n");  // nothing reserved past the lead
  // Once the clock has moved on, serials come again.
  now += 5;
  EXPECT_EQ(s.next(), most + 1);
}

TEST(MsgidSerials, ARunEndingGivesBackOnlyWhatNoOtherRunReservedAbove) {
  testing::TempDir dir;
  const std::string state = dir / "ondrix.msgid";
  auto clock = [] { return kNow; };
  auto a = std::make_unique<MsgidSerials>(state, clock);
  EXPECT_EQ(a->next(), kStart);
  MsgidSerials b(state, clock);
  EXPECT_EQ(b.next(), kStart + MsgidSerials::kFirstBlock);  // above a's block
  a.reset();  // a handed out one, but b's reservation stays the mark
  EXPECT_EQ(content(state), std::to_string(kStart + 2 * MsgidSerials::kFirstBlock) + "\n");
  MsgidSerials c(state, clock);
  EXPECT_EQ(c.next(), kStart + 2 * MsgidSerials::kFirstBlock);
}

// Half a block handed out, the next is reserved ahead; a run ending gives
// that back too, down to its first serial not handed out, or, with another
// run's block between the two, down to the start of the one ahead.
TEST(MsgidSerials, ABlockReservedAheadIsGivenBackAtTheEnd) {
  testing::TempDir dir;
  const std::string state = dir / "ondrix.msgid";
  auto clock = [] { return kNow; };
  {
    MsgidSerials a(state, clock, 16);
    for (std::uint64_t i = 0; i < 10; ++i) EXPECT_EQ(a.next(), kStart + i);
  }
  EXPECT_EQ(content(state), std::to_string(kStart + 10) + "\n");
  EXPECT_EQ(content(state + ".copy"), content(state));
  auto a = std::make_unique<MsgidSerials>(state, clock, 16);
  EXPECT_EQ(a->next(), kStart + 10);  // a holds [10, 26)
  MsgidSerials b(state, clock, 16);
  EXPECT_EQ(b.next(), kStart + 26);  // b holds [26, 42)
  for (std::uint64_t i = 11; i < 20; ++i) EXPECT_EQ(a->next(), kStart + i);  // a reserves [42, 58) ahead
  a.reset();
  EXPECT_EQ(content(state), std::to_string(kStart + 42) + "\n");  // b's block stays reserved
  EXPECT_EQ(b.next(), kStart + 27);
  MsgidSerials c(state, clock, 16);
  EXPECT_EQ(c.next(), kStart + 42);
}

TEST(MsgidSerials, RunsAtOnceShareNoSerial) {
  testing::TempDir dir;
  const std::string state = dir / "ondrix.msgid";
  constexpr int kRuns = 6, kEach = 200;
  std::vector<pid_t> children;
  for (int r = 0; r < kRuns; ++r) {
    const std::string out = dir / ("run" + std::to_string(r));
    children.push_back(testing::start_child([&, out] {
      MsgidSerials s(state, [] { return kNow; }, 16);  // small blocks: many reservations race
      std::ofstream f(out);
      for (int i = 0; i < kEach; ++i) f << s.next() << '\n';
      return f.good() ? 0 : 1;
    }));
  }
  for (pid_t pid : children) EXPECT_EQ(testing::wait_child(pid), 0);
  std::set<std::uint32_t> seen;
  for (int r = 0; r < kRuns; ++r) {
    std::ifstream f(dir / ("run" + std::to_string(r)));
    std::uint32_t v = 0;
    int count = 0;
    while (f >> v) {
      EXPECT_TRUE(seen.insert(v).second) << v;
      ++count;
    }
    EXPECT_EQ(count, kEach);
  }
}

TEST(MsgidSerials, AStateFileThatCannotBeWrittenHandsOutNothing) {
  testing::TempDir dir;
  dir.mkdir("ro");
  ::chmod((dir / "ro").c_str(), 0555);
  const int status = testing::run_in_child(
      [&] {
        MsgidSerials s(dir / "ro/ondrix.msgid", [] { return kNow; });
        try {
          s.next();
        } catch (const platform::IoError&) {
          return 7;
        }
        return 0;
      },
      {.unprivileged = true});
  EXPECT_EQ(status, 7);
}

}  // namespace
}  // namespace ondrix::exchange
