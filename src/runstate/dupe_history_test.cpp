#include "runstate/dupe_history.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/file_observer.h"

#include "testing/message_bytes.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"

namespace ondrix::exchange {
namespace {

using namespace std::string_literals;
using test::Bytes;


TEST(DupeHistory, SurvivesRunsKeepsTheNewestWithinItsBoundAndMendsATornTail) {
  testing::TempDir dir;
  {
    DupeHistory h(dir.path(), "ECHO1", 3);
    for (std::uint64_t v = 1; v <= 6; ++v) h.add(v);
    h.add(6);  // once only
    EXPECT_FALSE(h.contains(3));
    EXPECT_TRUE(h.contains(4) && h.contains(6));
  }
  const std::string file = dir / "ondrix.dupes.ECHO1";
  EXPECT_EQ(std::filesystem::file_size(file), 6u * 8u);  // each add in the file, no room left over
  {
    // CHECK's look: what a run would know, the file left as it is.
    const auto seen = DupeHistory::inspect(dir.path(), "Echo1", 3);
    EXPECT_EQ(seen.path, file);
    EXPECT_EQ(seen.records, 6u);
    EXPECT_EQ(seen.newest, (std::vector<std::uint64_t>{4, 5, 6}));
    EXPECT_EQ(std::filesystem::file_size(file), 6u * 8u);
    EXPECT_TRUE(DupeHistory::inspect(dir.path(), "OTHER", 3).path.empty());
  }
  {
    DupeHistory h(dir.path(), "ECHO1", 3);
    EXPECT_EQ(h.size(), 3u);
    EXPECT_FALSE(h.contains(1) || h.contains(3));
    EXPECT_TRUE(h.contains(4) && h.contains(5) && h.contains(6));
    h.add(7);  // 7 on disk against a bound of 3, more than twice as many: cut back
  }
  const Bytes compacted = testing::read_bytes(file);
  ASSERT_EQ(compacted.size(), 24u);
  EXPECT_EQ(compacted[0], 5);  // little-endian, oldest first
  EXPECT_EQ(compacted[16], 7);
  {
    DupeHistory h(dir.path(), "ECHO1", 3);
    h.compact();  // 3 against 3: nothing to do
  }
  EXPECT_EQ(testing::read_bytes(file), compacted);
  // A kill in the middle of an append leaves part of a record.
  Bytes torn = compacted;
  torn.insert(torn.end(), {6, 0, 0});
  dir.write("ondrix.dupes.ECHO1", torn);
  {
    DupeHistory h(dir.path(), "ECHO1", 3);
    EXPECT_EQ(h.size(), 3u);
    h.add(9);
  }
  // Killed while the file had room to spare: what was added is there, the room is not.
  EXPECT_EQ(testing::run_in_child([&] {
              auto* killed = new DupeHistory(dir.path(), "ECHO1", 10);
              killed->add(8);
              ::_exit(0);  // no destructor, as with a kill
              return 1;
            }),
            0);
  EXPECT_GT(std::filesystem::file_size(file), 5u * 8u);
  {
    DupeHistory h(dir.path(), "ECHO1", 10);
    EXPECT_TRUE(h.contains(9) && h.contains(5) && h.contains(8));
    EXPECT_EQ(h.size(), 5u);
    // A batch at once, over the room the kill left: known ones, 0 and
    // repeats go in no more than once.
    const std::uint64_t batch[] = {9, 0, 10, 10, 11};
    h.add_all(batch);
    EXPECT_TRUE(h.contains(10) && h.contains(11));
    EXPECT_EQ(h.size(), 7u);
  }
  EXPECT_EQ(std::filesystem::file_size(file), 7u * 8u);
  DupeHistory h(dir.path(), "ECHO1", 10);
  EXPECT_EQ(h.size(), 7u);
  EXPECT_TRUE(h.contains(11) && h.contains(5));
  // Other forums keep their own histories; odd names get a file name of their own.
  EXPECT_FALSE(DupeHistory(dir.path(), "ECHO2", 3).contains(9));
  EXPECT_EQ(DupeHistory::file_name("../x y"), DupeHistory::file_name("../x y"));
  EXPECT_EQ(DupeHistory::file_name("../x y").find('/'), std::string::npos);
  EXPECT_NE(DupeHistory::file_name("../x y"), DupeHistory::file_name("../x z"));
}

// A history longer than one read, with room left by a killed run and a cut
// record behind it: every identity comes back, the newest within the bound.
TEST(DupeHistory, LongHistoryIsReadWholeAndCutToItsBound) {
  testing::TempDir dir;
  constexpr std::uint64_t kCount = 10000;
  const auto id = [](std::uint64_t v) { return v * 0x0101010101ull; };
  Bytes file;
  for (std::uint64_t v = 1; v <= kCount + 3; ++v) {
    const std::uint64_t record = v > kCount ? 0 : id(v);  // three records of room at the end
    for (int i = 0; i < 8; ++i) file.push_back(static_cast<std::uint8_t>(record >> (8 * i)));
  }
  file.insert(file.end(), {1, 2, 3, 4, 5});
  dir.write("ondrix.dupes.LONG", file);
  {
    DupeHistory h(dir.path(), "LONG", 20000);
    EXPECT_EQ(h.size(), kCount);
    for (std::uint64_t v = 1; v <= kCount; ++v) ASSERT_TRUE(h.contains(id(v))) << v;
    EXPECT_FALSE(h.contains(id(kCount + 1)));
    h.add(id(kCount + 1));
  }
  // The room and the cut record went; the new one follows the last identity.
  EXPECT_EQ(std::filesystem::file_size(dir / "ondrix.dupes.LONG"), (kCount + 1) * 8);
  DupeHistory h(dir.path(), "LONG", 100);
  EXPECT_EQ(h.size(), 100u);
  EXPECT_FALSE(h.contains(id(kCount - 99)));
  for (std::uint64_t v = kCount - 98; v <= kCount + 1; ++v) ASSERT_TRUE(h.contains(id(v))) << v;
}


// At its bound: the oldest go, the file stays within twice the bound (and the
// one that starts a rewrite), and a kill anywhere, a rewrite included, loses
// nothing but the identity being added.
TEST(DupeHistory, AtItsBoundTheOldestGoTheFileStaysBoundedAndAKillLosesAtMostOne) {
  constexpr std::size_t kBound = 50;
  const auto id = [](std::uint64_t v) { return v * 0x9E3779B97F4A7C15ull | 1; };
  // Identities in the file; a killed run leaves the room it had made ahead
  // (4096 records of zeros) behind them.
  const auto records = [](const std::string& path) {
    const Bytes bytes = testing::read_bytes(path);
    EXPECT_LE(bytes.size(), (2 * kBound + 1 + 4096) * 8);
    std::size_t n = 0;
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8)
      n += std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                       [](std::uint8_t b) { return b != 0; });
    return n;
  };
  testing::TempDir dir;
  const std::string file = dir / "ondrix.dupes.ECHO";
  {
    DupeHistory h(dir.path(), "ECHO", kBound);
    for (std::uint64_t v = 1; v <= 20 * kBound; ++v) h.add(id(v));  // one long run, never compacted by hand
  }
  EXPECT_LE(records(file), 2 * kBound + 1);
  {
    const DupeHistory h(dir.path(), "ECHO", kBound);
    EXPECT_EQ(h.size(), kBound);
    EXPECT_FALSE(h.contains(id(20 * kBound - kBound)));
    for (std::uint64_t v = 20 * kBound - kBound + 1; v <= 20 * kBound; ++v) ASSERT_TRUE(h.contains(id(v))) << v;
  }

  // The child tells how far it got through shared memory.
  auto* done = static_cast<std::atomic<std::uint64_t>*>(
      ::mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(done, MAP_FAILED);
  new (done) std::atomic<std::uint64_t>(20 * kBound);
  // Every identity added before the kill is there, within the newest kBound
  // (the one being added may be there too, and push out the oldest).
  const auto check = [&](const std::string& when) {
    SCOPED_TRACE(when);
    const std::uint64_t last = done->load();
    EXPECT_LE(records(file), 2 * kBound + 1);
    {
      const DupeHistory h(dir.path(), "ECHO", kBound);
      EXPECT_LE(h.size(), kBound);
      for (std::uint64_t v = last - kBound + 2; v <= last; ++v) ASSERT_TRUE(h.contains(id(v))) << v;
    }
  };
  const auto add_on = [&](std::uint64_t count) {
    DupeHistory h(dir.path(), "ECHO", kBound);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t v = done->load() + 1;
      h.add(id(v));
      done->store(v);
    }
  };

  // A kill at each file step of a run whose adds rewrite the file.
  struct KillAt : platform::FileObserver {
    int left;
    explicit KillAt(int k) : left(k) {}
    void step(platform::FileStep, const std::string&, std::uint64_t, std::uint64_t) override {
      if (--left == 0) ::_exit(0);
    }
  };
  for (int k = 1;; ++k) {
    const int status = testing::run_in_child([&] {
      KillAt kill(k);
      platform::set_file_observer(&kill);
      add_on(2 * kBound + 2);  // at least one rewrite
      return 1;                // ran to its end: no step left to kill at
    });
    check("killed at step " + std::to_string(k));
    if (status == 1) break;
    ASSERT_EQ(status, 0);
    ASSERT_LT(k, 1000);
  }
  // Kills at any moment, between the steps too.
  std::mt19937 random(18);
  for (int kill = 0; kill < 20; ++kill) {
    const pid_t pid = testing::start_child([&] {
      for (;;) add_on(kBound);
      return 0;
    });
    std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 5000));
    ::kill(pid, SIGKILL);
    testing::wait_child(pid);
    check("kill " + std::to_string(kill));
  }
  ::munmap(done, sizeof(std::atomic<std::uint64_t>));
}

}  // namespace
}  // namespace ondrix::exchange
