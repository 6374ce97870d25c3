#include "runs/file_system_flush.h"

#include <gtest/gtest.h>

#include "testing/faulty_disk.h"
#include "testing/temp_dir.h"

namespace ondrix::exchange {
namespace {

using platform::FileStep;

// Many directories on one file system take one flush; a directory that
// is not there, or whose flush fails, is told apart from the rest.
TEST(FileSystemFlush, OneFlushAFileSystemAndEachTicketTellsItsOwn) {
  testing::TempDir dir;
  dir.mkdir("A");
  dir.mkdir("B");
  FileSystemFlush flush;
  const auto a = flush.add(dir / "A/");
  const auto again = flush.add(dir / "A/");
  const auto b = flush.add(dir / "B/");
  const auto missing = flush.add(dir / "NONE/");
  EXPECT_FALSE(flush.flushed(a)) << "flushed before flush()";
  {
    testing::FaultyDisk disk([](std::size_t, const testing::RecordedStep&) { return false; });
    flush.flush();
    std::size_t flushes = 0;
    for (const testing::RecordedStep& s : disk.steps()) flushes += s.step == FileStep::SyncFileSystem;
    EXPECT_EQ(flushes, 1u);
  }
  EXPECT_TRUE(flush.flushed(a) && flush.flushed(again) && flush.flushed(b));
  EXPECT_FALSE(flush.flushed(missing));
  EXPECT_NE(flush.failure(missing).find(dir / "NONE/"), std::string::npos);

  // A failed flush fails every ticket on that file system, and a second
  // flush that goes well mends them.
  {
    testing::FaultyDisk disk([](std::size_t, const testing::RecordedStep& s) { return s.step == FileStep::SyncFileSystem; });
    flush.flush();
  }
  EXPECT_FALSE(flush.flushed(a) || flush.flushed(b));
  EXPECT_NE(flush.failure(b).find("a failure the test made"), std::string::npos);
  flush.flush();
  EXPECT_TRUE(flush.flushed(b));
}

}  // namespace
}  // namespace ondrix::exchange
