// Pipes, directories and dangling links where a forum's files should be:
// a run must end, say why it skipped what it skipped, and never write
// through a link to a place outside its directories.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "runs/export_run.h"
#include "runs/import_run.h"
#include "robustness/hostile.h"
#include "testing/exchange_run.h"

namespace ondrix::robustness {
namespace {

using exchange::test::Board;
using exchange::test::RecordingProgress;

// Each case builds a fresh board, spoils one thing on it, and runs one import or export in a child
// process. The child sends these two counts back through a pipe as raw bytes, so the struct must
// stay plain data without pointers. The parent then compares them with the case and looks at the
// disk for anything written or erased through a link.
struct Outcome {
  std::uint32_t moved = 0;   // imported or exported
  std::uint32_t failed = 0;
};

TEST(HostileSpecialFiles, PipesDirectoriesAndDanglingLinksNeverHangOrLeadOutside) {
  struct Case {
    const char* name;
    bool import;
    std::function<void(Board&)> spoil;
    // Both sides hold two good messages, so 2 means the rest still moved, and 0 that the forum
    // could not be worked at all.
    std::uint32_t moved;
    // Only whether `failed` is nonzero is checked, not how many failures were counted.
    bool reported;
  };
  // Opening a pipe to read blocks until a writer comes, and none ever does here.
  auto fifo = [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); };
  // The old file must go first: mkfifo fails on a name that exists.
  auto replace_host = [](Board& b, const std::function<void(const std::string&)>& make) {
    std::filesystem::remove(b.host_file());
    make(b.host_file());
  };
  const std::vector<Case> cases = {
      {"message file is a pipe, import", true, [&](Board& b) { replace_host(b, fifo); }, 0, true},
      {"message file is a pipe, export", false, [&](Board& b) { replace_host(b, fifo); }, 0, true},
      {"message file is a directory, import", true,
       [&](Board& b) { replace_host(b, [](const std::string& p) { std::filesystem::create_directory(p); }); }, 0, true},
      {"message file is a directory, export", false,
       [&](Board& b) { replace_host(b, [](const std::string& p) { std::filesystem::create_directory(p); }); }, 0, true},
      {"index is a pipe", true, [&](Board& b) {
         std::filesystem::remove(b.index_file());
         fifo(b.index_file()); }, 0, true},
      {"message 3 is a pipe, import", true, [&](Board& b) { fifo(b.fido("3.msg")); }, 2, true},
      {"message 3 is a directory, import", true,
       [](Board& b) { std::filesystem::create_directory(b.fido("3.msg")); }, 2, true},
      {"message 3 is a device, import", true,
       [](Board& b) {
         // Device 1,5 is /dev/zero on Linux: reading it never reaches an end.
         if (::mknod(b.fido("3.msg").c_str(), S_IFCHR | 0644, makedev(1, 5)) != 0)  // not root: a link to one
           std::filesystem::create_symlink("/dev/zero", b.fido("3.msg"));
       }, 2, true},
      {"message 5 is a pipe, export", false, [&](Board& b) { fifo(b.fido("5.msg")); }, 2, false},
      {"next export number is a dangling link", false, [](Board& b) {
         // The highest message is 4, so 5 and then 6 are the next numbers. A plain create would
         // follow the link and make OTHER/escape; both messages must still go out with no failure
         // counted.
         std::filesystem::create_symlink("../OTHER/escape", b.fido("5.msg"));
         std::filesystem::create_symlink("../OTHER/escape", b.fido("6.msg")); }, 2, false},
      {"messages are links out, import", true, [](Board& b) {
         // The target is a well-formed message, so only its being a link can keep it from being
         // imported.
         b.dir.write("OTHER/kept.msg", exchange::test::fido_msg("Ann", "All", "Linked", "hello\r"));
         std::filesystem::create_symlink("../OTHER/kept.msg", b.fido("5.msg")); }, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    // Without this directory a write through the dangling link would fail by itself, and the check
    // for OTHER/escape would prove nothing.
    b.dir.mkdir("OTHER");
    Bytes host = exchange::test::base_block(2, 1, 2);
    Bytes index;
    for (int n = 1; n <= 2; ++n) {
      // The size before the append is where message n will start, so the first entry points just
      // behind the base block.
      const exchange::Mbf v = exchange::index_value(host.size());
      index.insert(index.end(), v.begin(), v.end());
      exchange::test::append(host, exchange::test::host_message(n, "OLD", "OLD", "old", true));
    }
    b.dir.write("HOST/GENERAL.MSG", host);
    b.dir.write("HOST/GENERAL.MSG.NDX", index);
    // Numbers 2 and 4 leave 3 free between them and 5 as the next one.
    b.dir.write("FIDO/2.msg", exchange::test::fido_msg("Ann", "All", "Hi", "hello\r"));
    b.dir.write("FIDO/4.msg", exchange::test::fido_msg("Bob", "All", "Ho", "there\r"));
    c.spoil(b);

    // A run stuck on a pipe is a failure too: the child gets a few seconds.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // If the alarm fires, its signal kills the child and the status is not 0.
    const int status = testing::run_in_child(
        [&] {
          ::alarm(10);
          RecordingProgress p;
          const exchange::ForumTally t = c.import ? exchange::import_forum(b.forum, b.settings, p)
                                                  : exchange::export_forum(b.forum, b.settings, p);
          const Outcome o{c.import ? t.imported : t.exported, t.failed};
          return ::write(pipe_fds[1], &o, sizeof o) == sizeof o ? 0 : 2;
        }, {.unprivileged = false});
    ::close(pipe_fds[1]);
    Outcome o;
    // The parent's write end is closed by now, so a child that died without writing gives end of
    // file here, not a wait without end.
    const bool got = ::read(pipe_fds[0], &o, sizeof o) == sizeof o;
    ::close(pipe_fds[0]);
    ASSERT_EQ(status, 0) << "the run did not end";
    ASSERT_TRUE(got);
    EXPECT_EQ(o.moved, c.moved);
    EXPECT_EQ(o.failed != 0, c.reported);
    EXPECT_FALSE(std::filesystem::exists(b.dir / "OTHER/escape")) << "written through a link";
    // Only the case with links out makes kept.msg, so its presence picks that case.
    if (c.import && std::filesystem::exists(b.dir / "OTHER/kept.msg")) {
      EXPECT_TRUE(std::filesystem::is_symlink(b.fido("5.msg"))) << "the link was erased";
    }
    if (std::filesystem::exists(b.dir / "OTHER/kept.msg")) {
      EXPECT_EQ(testing::read_bytes(b.dir / "OTHER/kept.msg"),
                exchange::test::fido_msg("Ann", "All", "Linked", "hello\r"));
    }
  }
}

}  // namespace
}  // namespace ondrix::robustness
