#include "config/forum_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>

#include "platform/file.h"
#include "platform/io_error.h"
#include "testing/forum_file_bytes.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"

namespace ondrix::config {
namespace {

using testing::bytes_of;
using testing::read_bytes;
using testing::run_in_child;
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

TEST(ForumFile, SaveWritesTheListAndKeepsPermissions) {
  TempDir dir;
  const std::string path = dir / "ONDRIX.DAT";
  dir.write("ONDRIX.DAT", file_of({forum("OLD1", 1), forum("OLD2", 2), forum("OLD3", 3)}, 7));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  dir.write("ONDRIX.DAT.new", "left by a crashed run");
  ForumLists lists;
  lists.append(forum("A", 0xA0));
  lists.append(forum("B", 0xB0));
  const mode_t old_mask = ::umask(077);  // the saved file must not take the umask
  save_forum_file(path, lists);
  ::umask(old_mask);
  EXPECT_EQ(read_bytes(path), file_of({forum("A", 0xA0), forum("B", 0xB0)}));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(platform::path_exists(path + ".new"));

  ForumLists none;
  save_forum_file(path, none);
  EXPECT_TRUE(read_bytes(path).empty());
}

// A sysop may keep ONDRIX.DAT elsewhere and link to it: the save goes to the
// real file and the link stays. A leftover temporary name is never followed.
TEST(ForumFile, SaveThroughALinkWritesTheRealFileAndKeepsTheLink) {
  TempDir dir;
  dir.mkdir("real");
  const auto old_bytes = file_of({forum("OLD", 1)});
  dir.write("real/ONDRIX.DAT", old_bytes);
  dir.write("victim", "not to be touched");
  ASSERT_EQ(::symlink((dir / "real/ONDRIX.DAT").c_str(), (dir / "ONDRIX.DAT").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "real/ONDRIX.DAT.new").c_str()), 0);
  ForumLists lists;
  lists.append(forum("NEW", 9));
  save_forum_file(dir / "ONDRIX.DAT", lists);
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "ONDRIX.DAT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
  EXPECT_EQ(read_bytes(dir / "real/ONDRIX.DAT"), file_of({forum("NEW", 9)}));
  EXPECT_EQ(read_bytes(dir / "victim"), bytes_of("not to be touched"));
}

TEST(ForumFile, FailedSaveLeavesTheOldFileAsItWas) {
  TempDir dir;
  const std::string path = dir / "ONDRIX.DAT";
  const auto old_bytes = file_of({forum("OLD", 1)});
  dir.write("ONDRIX.DAT", old_bytes);
  ForumLists lists;
  for (int i = 0; i < 3; ++i) lists.append(forum("NEW", 9));

  // A disk that fills up during the write (in a child, so the limit stays there).
  const auto save_names_the_file = [&] {
    try {
      save_forum_file(path, lists);
    } catch (const platform::IoError& e) {
      return std::string(e.what()).find(path) != std::string::npos ? 0 : 2;
    }
    return 1;
  };
  EXPECT_EQ(run_in_child(save_names_the_file, {.file_size_limit = 2000}), 0)
      << "1: the save reported success, 2: the message names no file";
  EXPECT_EQ(read_bytes(path), old_bytes);
  EXPECT_FALSE(platform::path_exists(path + ".new"));

  // A file the sysop made read-only is not replaced behind its back. Root may
  // write anything, so the child drops to an ordinary user first.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(run_in_child(save_names_the_file, {.unprivileged = true}), 0)
      << "1: a read-only file was replaced, 2: the message names no file";
  EXPECT_EQ(read_bytes(path), old_bytes);
  EXPECT_FALSE(platform::path_exists(path + ".new"));

  // A name that cannot be replaced (a directory): the temporary file goes too.
  dir.mkdir("DIR.DAT/inside");
  EXPECT_THROW(save_forum_file(dir / "DIR.DAT", lists), platform::IoError);
  EXPECT_TRUE(platform::is_directory(dir / "DIR.DAT/inside"));
  EXPECT_FALSE(platform::path_exists(dir / "DIR.DAT.new"));
}

}  // namespace
}  // namespace ondrix::config
