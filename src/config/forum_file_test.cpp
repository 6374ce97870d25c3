#include "config/forum_file.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/io_error.h"
#include "testing/forum_file_bytes.h"
#include "testing/temp_dir.h"

namespace ondrix::config {
namespace {

using testing::bytes_of;
using testing::read_bytes;
using testing::TempDir;

ForumRecord forum(const std::string& name, std::uint8_t filler) {
  std::vector<std::uint8_t> raw(ForumRecord::kSize, filler);  // bytes behind the strings too
  ForumRecord r = ForumRecord::from_bytes(raw);
  r.set_area_name(name);
  return r;
}

std::vector<std::uint8_t> file_of(const std::vector<ForumRecord>& records, std::size_t tail = 0) {
  return testing::forum_file_bytes(records, tail, 0x5A);
}

TEST(ForumFile, LoadsWholeRecordsInFileOrder) {
  const std::vector<ForumRecord> two = {forum("ONE", 0x11), forum("TWO", 0x22)};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"0 bytes", {}, {}},
      {"shorter than one record", std::vector<std::uint8_t>(1288, 1), {}},
      {"2 records plus 100 bytes", file_of(two, 100), {"ONE", "TWO"}},
      {"exactly 2 records", file_of(two), {"ONE", "TWO"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("ONDRIX.DAT", c.bytes);
    ForumLists lists;
    LoadResult result = load_forum_file(dir / "ONDRIX.DAT", lists);
    EXPECT_FALSE(result.append_failed) << c.name;
    EXPECT_EQ(lists.names(), c.names) << c.name;
    ASSERT_EQ(lists.record_count(), c.names.size()) << c.name;
    for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(lists.record(i + 1), two[i]) << c.name;
  }
  ForumLists lists;
  EXPECT_THROW(load_forum_file("/nonexistent/ONDRIX.DAT", lists), platform::IoError);
}

// How the file is replaced safely is the atomic file's; here: what is written
// and how a failure reaches the caller.
TEST(ForumFile, SaveWritesTheListOrTellsWhyNot) {
  TempDir dir;
  const std::string path = dir / "ONDRIX.DAT";
  dir.write("ONDRIX.DAT", file_of({forum("OLD1", 1), forum("OLD2", 2), forum("OLD3", 3)}, 7));
  ForumLists lists;
  lists.append(forum("A", 0xA0));
  lists.append(forum("B", 0xB0));
  Result<void> saved = save_forum_file(path, lists);
  EXPECT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_bytes(path), file_of({forum("A", 0xA0), forum("B", 0xB0)}));

  ForumLists none;
  EXPECT_TRUE(save_forum_file(path, none));
  EXPECT_TRUE(read_bytes(path).empty());

  dir.mkdir("DIR.DAT");
  saved = save_forum_file(dir / "DIR.DAT", lists);
  EXPECT_FALSE(saved);
  EXPECT_NE(saved.error().find(dir / "DIR.DAT"), std::string::npos) << saved.error();
  EXPECT_TRUE(platform::is_directory(dir / "DIR.DAT"));
}

}  // namespace
}  // namespace ondrix::config
