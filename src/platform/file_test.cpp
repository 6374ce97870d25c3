/*
 * Runs the file services against a real file system, each test in its own temporary directory.
 * Where one process is not enough, a child takes the other part: it writes under a file size
 * limit, contests the parent's lock or feeds a FIFO without end. The children that check something
 * report through their exit code, 0 for success, which the parent then tests.
 */
#include "platform/file.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>

#include "platform/io_error.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"

namespace ondrix::platform {
namespace {

using testing::bytes_of;
using testing::read_bytes;
using testing::TempDir;

TEST(File, ReadsAndWritesAtOffsetsBeyondFourGigabytes) {
  TempDir dir;
  const std::string path = dir / "big";
  File f(path, File::Mode::CreateNew);
  // An offset cut to 32 bits would turn this into 5, and size() below would give 8.
  const std::uint64_t far = (std::uint64_t{1} << 32) + 5;  // sparse, costs no disk
  const std::vector<std::uint8_t> data{1, 2, 3};
  f.write_at(far, data);
  EXPECT_EQ(f.size(), far + 3);
  // The 0xEE filler shows that bytes past the returned count are left untouched.
  std::vector<std::uint8_t> back(5, 0xEE);
  EXPECT_EQ(f.read_at(far, back), 3u);  // short read at the end is not an error
  EXPECT_EQ(back, (std::vector<std::uint8_t>{1, 2, 3, 0xEE, 0xEE}));
  f.close();
  EXPECT_FALSE(f.is_open());
}

TEST(File, OpenFailuresNameTheFile) {
  TempDir dir;
  dir.write("exists", "x");
  dir.mkdir("sub");
  struct Case {
    std::string path;
    File::Mode mode;
    const char* reason;
  };
  // On Linux open() itself accepts a directory for reading, so the "sub" case needs a further
  // check in the constructor. In the last case a regular file stands where a directory must be.
  const Case cases[] = {
      {dir / "missing", File::Mode::ReadOnly, "No such file"},
      {dir / "missing", File::Mode::ReadWrite, "No such file"},
      {dir / "exists", File::Mode::CreateNew, "File exists"},
      {dir / "sub", File::Mode::ReadOnly, "Is a directory"},
      {dir / "exists/x", File::Mode::CreateOrTruncate, "Not a directory"},
  };
  for (const Case& c : cases) {
    try {
      File f(c.path, c.mode);
      ADD_FAILURE() << c.path << " opened";
    } catch (const IoError& e) {
      std::string what = e.what();
      EXPECT_NE(what.find(c.path), std::string::npos) << what;
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
    }
  }
  EXPECT_EQ(read_bytes(dir / "exists"), bytes_of("x"));  // CreateNew replaced nothing
}

TEST(File, FailedWriteThrowsInsteadOfPassingSilently) {
  TempDir dir;
  const std::string path = dir / "f";
  // A "disk full" in the child only: writes past 100 bytes fail with EFBIG.
  const int code = ondrix::testing::run_in_child([&] {
    try {
      File f(path, File::Mode::CreateOrTruncate);
      // The system can take the first 100 bytes as a short write; the error then shows only when
      // the remaining 100 are tried.
      f.write_at(0, std::vector<std::uint8_t>(200, 'x'));
    } catch (const IoError& e) {
      return std::string(e.what()).find("cannot write " + path) == 0 ? 0 : 2;
    }
    return 1;
  }, {.file_size_limit = 100});
  EXPECT_EQ(code, 0) << "1: the write passed, 2: the message is not the write's";
}

TEST(File, LinkNeverReplaces) {
  TempDir dir;
  dir.write("a", "new");
  dir.write("b", "old");
  // A taken name is an ordinary answer, false, while the missing source below is a failure and
  // throws.
  EXPECT_FALSE(link_no_replace(dir / "a", dir / "b"));
  EXPECT_EQ(read_bytes(dir / "b"), bytes_of("old"));
  EXPECT_TRUE(link_no_replace(dir / "a", dir / "c"));
  EXPECT_EQ(read_bytes(dir / "c"), bytes_of("new"));
  EXPECT_THROW(link_no_replace(dir / "missing", dir / "d"), IoError);
  // Unlike the link above, a rename does replace b, and the name a is gone afterwards, so removing
  // it must throw.
  rename_over(dir / "a", dir / "b");
  EXPECT_EQ(read_bytes(dir / "b"), bytes_of("new"));
  EXPECT_FALSE(path_exists(dir / "a"));
  EXPECT_THROW(remove_file(dir / "a"), IoError);
}

TEST(File, LockIsExclusiveBetweenProcesses) {
  TempDir dir;
  dir.write("f", "x");
  File mine(dir / "f", File::Mode::ReadWrite);
  ASSERT_TRUE(mine.lock_exclusive(0));
  EXPECT_EQ(mine.lock_holder(), 0) << "our own lock is in nobody's way";
  // Taken before the child starts: inside the lambda getpid() would give the child's own number.
  const long me = static_cast<long>(::getpid());
  const int code = ondrix::testing::run_in_child([&] {
    File theirs(dir / "f", File::Mode::ReadWrite);
    // The parent keeps its lock throughout, so the 50 ms of polling must end in false.
    if (theirs.lock_exclusive(50)) return 1;
    return theirs.lock_holder() == me ? 0 : 2;  // the holder is named
  });
  EXPECT_EQ(code, 0);
}

TEST(File, KindsOfPath) {
  TempDir dir;
  dir.write("f", "x");
  dir.mkdir("d");
  EXPECT_TRUE(is_regular_file(dir / "f"));
  EXPECT_FALSE(is_regular_file(dir / "d"));
  EXPECT_TRUE(is_directory(dir / "d"));
  EXPECT_FALSE(is_directory(dir / "f"));
  EXPECT_TRUE(path_exists(dir / "d"));
  EXPECT_FALSE(path_exists(dir / "none"));
}

// A whole-file read stops at its cap whatever the file is: a sysop's link
// is followed and read, a stream (a FIFO, as from a shell's <(...)) is read
// until it passes the cap, an own file behind a link is refused unread.
TEST(ReadWholeFile, ReadsUpToTheCapAndRefusesWhatGoesBeyond) {
  TempDir dir;
  dir.write("real", std::string(100, 'a'));
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  // The cap is inclusive: 100 bytes pass with a cap of 100 and fail with 99.
  EXPECT_EQ(read_whole_file(dir / "link", 100, "a test file", Owner::Sysop).size(), 100u);
  EXPECT_THROW(read_whole_file(dir / "real", 99, "a test file", Owner::Sysop), FileTooLarge);
  // Same link and same cap as the first read; only the owner differs, and that alone turns it into
  // a refusal.
  EXPECT_THROW(read_whole_file(dir / "link", 100, "a test file", Owner::Ondrix), NotRegularFile);
  EXPECT_EQ(read_own_file_if_present(dir / "none", 100, "a test file"), std::nullopt);

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  const pid_t writer = testing::start_child([&] {
    const std::string endless(1 << 16, 'b');
    // Opened for both directions, a FIFO does not wait on Linux for a reader, and the child,
    // holding a read end itself, gets no SIGPIPE when the parent stops reading.
    File out(dir / "fifo", File::Mode::ReadWrite);
    for (;;) out.append(std::span(reinterpret_cast<const std::uint8_t*>(endless.data()), endless.size()));
    return 0;
  });
  try {
    // A FIFO has no length to check beforehand, so the cap must be caught while reading: 16 chunks
    // of 64 KiB make exactly 1 MiB, and the next byte exceeds it.
    read_whole_file(dir / "fifo", 1 << 20, "a test file", Owner::Sysop);
    ADD_FAILURE() << "an endless stream was taken whole";
  } catch (const FileTooLarge& e) {
    EXPECT_NE(std::string(e.what()).find(dir / "fifo"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("more than a test file can be"), std::string::npos) << e.what();
  }
  ::kill(writer, SIGKILL);
  // The child's loop never ends by itself, so this wait can return only because the kill comes
  // first.
  testing::wait_child(writer);
}

}  // namespace
}  // namespace ondrix::platform
