#include "runstate/dupe_history.h"

#include <gtest/gtest.h>

#include <filesystem>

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
    for (std::uint64_t v = 1; v <= 7; ++v) h.add(v);
    h.add(7);  // once only
    EXPECT_FALSE(h.contains(4));
    EXPECT_TRUE(h.contains(5) && h.contains(7));
  }
  const std::string file = dir / "ondrix.dupes.ECHO1";
  EXPECT_EQ(std::filesystem::file_size(file), 7u * 8u);  // each add in the file, no room left over
  {
    DupeHistory h(dir.path(), "ECHO1", 3);
    EXPECT_EQ(h.size(), 3u);
    EXPECT_FALSE(h.contains(1) || h.contains(4));
    EXPECT_TRUE(h.contains(5) && h.contains(6) && h.contains(7));
    h.compact();  // 7 on disk against a bound of 3: more than twice as many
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
  DupeHistory h(dir.path(), "ECHO1", 10);
  EXPECT_TRUE(h.contains(9) && h.contains(5) && h.contains(8));
  EXPECT_EQ(h.size(), 5u);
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

}  // namespace
}  // namespace ondrix::exchange
