#include "runstate/msgid_serials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "runstate/state_file.h"
#include "platform/io_error.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"

namespace ondrix::exchange {
namespace {

constexpr std::uint32_t kBlock = 1024;

std::string content(const std::string& path) { return read_state_file(path).value_or("(none)"); }

TEST(MsgidSerials, UniqueAcrossRunsKillsAndALostStateFileAndNeverBelowTheClock) {
  testing::TempDir dir;
  const std::string state = dir / "ondrix.msgid";
  std::time_t now = 1000;
  auto clock = [&] { return now; };
  std::set<std::uint32_t> seen;
  {
    MsgidSerials s(state, clock, kBlock);
    EXPECT_EQ(s.next(), 1000u);  // a first run starts at the clock
    // The reservation is on disk before the serial is handed out.
    EXPECT_EQ(content(state), std::to_string(1000 + kBlock) + "\n");
    for (int i = 0; i < 2000; ++i) EXPECT_TRUE(seen.insert(s.next()).second);
  }
  EXPECT_EQ(content(state), "3001\n");  // the run ended: the first serial not handed out
  {
    MsgidSerials s(state, clock, kBlock);
    EXPECT_EQ(s.next(), 3001u);  // ahead of the clock: the state file counts
  }
  {
    now = 5000;
    MsgidSerials s(state, clock, kBlock);
    EXPECT_EQ(s.next(), 5000u);  // behind the clock: the clock counts
    now = 6000;
    EXPECT_EQ(s.next(), 6000u);
  }
  // A run killed after its reservation: the next run starts above it.
  EXPECT_EQ(testing::run_in_child(
                [&] {
                  auto* killed = new MsgidSerials(state, clock, kBlock);
                  const bool first = killed->next() == 6001u;
                  ::_exit(first ? 0 : 1);  // ends as a kill would: nothing written back
                  return 1;
                }),
            0);
  {
    MsgidSerials s(state, clock, kBlock);
    EXPECT_EQ(s.next(), 6001u + kBlock);
  }
  // A lost or garbled state file: the clock alone still repeats nothing older.
  for (const std::string garbage : {"", "x\n", "99999999999\n"}) {
    dir.write("ondrix.msgid", garbage);
    now = 7000;
    MsgidSerials s(state, clock, kBlock);
    EXPECT_EQ(s.next(), 7000u) << garbage;
  }
}

TEST(MsgidSerials, AStateFileThatCannotBeWrittenHandsOutNothing) {
  testing::TempDir dir;
  dir.mkdir("ro");
  ::chmod((dir / "ro").c_str(), 0555);
  const int status = testing::run_in_child(
      [&] {
        MsgidSerials s(dir / "ro/ondrix.msgid", [] { return std::time_t{1000}; });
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
