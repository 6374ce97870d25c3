#include "platform/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/file.h"
#include "platform/io_error.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"

namespace ondrix::platform {
namespace {

using testing::bytes_of;
using testing::read_bytes;
using testing::ScopedCwd;
using testing::TempDir;

// Every name in `dir`, sorted: shows a temporary file left behind.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `step` in a child: 0 when it threw an IoError whose message names
// `path`, 1 when it returned, 2 when the message names no file.
int child_outcome(const std::string& path, const std::function<void()>& step, rlim_t file_size_limit = 0,
                  bool as_ordinary_user = false) {
  return testing::run_in_child(
      [&] {
        try {
          step();
        } catch (const IoError& e) {
          return std::string(e.what()).find(path) != std::string::npos ? 0 : 2;
        }
        return 1;
      },
      {.unprivileged = as_ordinary_user, .file_size_limit = file_size_limit});
}

TEST(CreateNewFile, WritesTheBytesAndNeverReplaces) {
  TempDir dir;
  const std::vector<std::uint8_t> bytes{'N', 0, 0xFF, '\r'};
  EXPECT_TRUE(create_new_file(dir / "1.MSG", bytes));
  EXPECT_EQ(read_bytes(dir / "1.MSG"), bytes);
  EXPECT_TRUE(create_new_file(dir / "EMPTY.NDX", {}));
  EXPECT_TRUE(read_bytes(dir / "EMPTY.NDX").empty());

  dir.write("2.MSG", "old");
  EXPECT_FALSE(create_new_file(dir / "2.MSG", bytes));
  EXPECT_EQ(read_bytes(dir / "2.MSG"), bytes_of("old"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"1.MSG", "2.MSG", "EMPTY.NDX"}));

  // A bare name goes to the current directory, and so does its temporary file.
  ScopedCwd cwd(dir.path());
  EXPECT_TRUE(create_new_file("3.MSG", bytes));
  EXPECT_EQ(read_bytes(dir / "3.MSG"), bytes);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"1.MSG", "2.MSG", "3.MSG", "EMPTY.NDX"}));
}

TEST(CreateNewFile, FailureLeavesNothingBehind) {
  TempDir dir;
  EXPECT_THROW(create_new_file(dir / "missing/1.MSG", bytes_of("x")), IoError);
  const std::string path = dir / "1.MSG";
  const std::vector<std::uint8_t> big(5000, 'x');
  EXPECT_EQ(child_outcome(path, [&] { create_new_file(path, big); }, 1000), 0)
      << "1: a cut-short write reported success, 2: the message names no file";
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(ReplaceFile, WritesTheBytesAndKeepsPermissions) {
  TempDir dir;
  const std::string path = dir / "ONDRIX.DAT";
  dir.write("ONDRIX.DAT", std::string(3000, 'o'));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const mode_t old_mask = ::umask(077);  // the written file must not take the umask
  replace_file(path, bytes_of("new"));
  ::umask(old_mask);
  EXPECT_EQ(read_bytes(path), bytes_of("new"));
  EXPECT_EQ(permissions_of(path), 0640u);
  replace_file(path, {});
  EXPECT_TRUE(read_bytes(path).empty());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"ONDRIX.DAT"}));

  // A file not there yet is made; a bare name is taken in the current directory.
  ScopedCwd cwd(dir.path());
  replace_file("OTHER.DAT", bytes_of("x"));
  EXPECT_EQ(read_bytes(dir / "OTHER.DAT"), bytes_of("x"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"ONDRIX.DAT", "OTHER.DAT"}));
}

// A sysop may keep ONDRIX.DAT elsewhere and link to it: the real file is
// written and the link stays. A link lying where a temporary name could be is
// never followed.
TEST(ReplaceFile, ThroughALinkWritesTheRealFileAndKeepsTheLink) {
  TempDir dir;
  dir.mkdir("real");
  dir.write("real/ONDRIX.DAT", "old");
  dir.write("victim", "not to be touched");
  ASSERT_EQ(::symlink((dir / "real/ONDRIX.DAT").c_str(), (dir / "ONDRIX.DAT").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "real/ONDRIX.DAT.new").c_str()), 0);
  replace_file(dir / "ONDRIX.DAT", bytes_of("new"));
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "ONDRIX.DAT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
  EXPECT_EQ(read_bytes(dir / "real/ONDRIX.DAT"), bytes_of("new"));
  EXPECT_EQ(read_bytes(dir / "victim"), bytes_of("not to be touched"));
  EXPECT_EQ(names_in(dir / "real"), (std::vector<std::string>{"ONDRIX.DAT", "ONDRIX.DAT.new"}));
}

TEST(ReplaceFile, FailureLeavesTheOldFileAsItWas) {
  TempDir dir;
  const std::string path = dir / "ONDRIX.DAT";
  dir.write("ONDRIX.DAT", "old");
  const std::vector<std::uint8_t> big(5000, 'n');

  // A disk that fills up during the write.
  EXPECT_EQ(child_outcome(path, [&] { replace_file(path, big); }, 2000), 0)
      << "1: the replace reported success, 2: the message names no file";
  EXPECT_EQ(read_bytes(path), bytes_of("old"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"ONDRIX.DAT"}));

  // A file the sysop made read-only is not replaced behind its back.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(child_outcome(path, [&] { replace_file(path, big); }, 0, true), 0)
      << "1: a read-only file was replaced, 2: the message names no file";
  EXPECT_EQ(read_bytes(path), bytes_of("old"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"ONDRIX.DAT"}));

  // A name that cannot be replaced (a directory): the temporary file goes too.
  dir.mkdir("DIR.DAT/inside");
  EXPECT_THROW(replace_file(dir / "DIR.DAT", big), IoError);
  EXPECT_TRUE(is_directory(dir / "DIR.DAT/inside"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"DIR.DAT", "ONDRIX.DAT"}));
}

// A state file of our own is rewritten beside itself, never through what
// lies under its name: a link there (which would mean someone planted it)
// is refused and stays as it was, and so does what it leads to.
TEST(ReplaceOwnFile, RewritesARegularFileAndRefusesALinkOrFifo) {
  TempDir dir;
  dir.write("victim", "not to be touched");
  replace_own_file(dir / "state", bytes_of("1"), false);  // none yet
  replace_own_file(dir / "state", bytes_of("22"), true);
  EXPECT_EQ(read_bytes(dir / "state"), bytes_of("22"));
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "linked").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(::link((dir / "victim").c_str(), (dir / "second").c_str()), 0);
  for (const char* name : {"linked", "fifo", "second"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(replace_own_file(dir / name, bytes_of("new"), true), NotRegularFile);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir / name)));
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "linked"));
  EXPECT_EQ(read_bytes(dir / "victim"), bytes_of("not to be touched"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"fifo", "linked", "second", "state", "victim"}));
}

TEST(AtomicFile, DirectoryOf) {
  EXPECT_EQ(directory_of("/srv/fido/1.MSG"), "/srv/fido/");
  EXPECT_EQ(directory_of("/1.MSG"), "/");
  EXPECT_EQ(directory_of("sub/1.MSG"), "sub/");
  EXPECT_EQ(directory_of("1.MSG"), "./");
}

}  // namespace
}  // namespace ondrix::platform
