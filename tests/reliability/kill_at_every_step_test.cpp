// A run ended at each of its file steps in turn (as a kill would end it,
// before the step reaches the disk), then run again: every message is in the
// base once (import) or in one .msg file (export), nothing is left behind and
// no number is given twice.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "board_check.h"
#include "fido_check.h"
#include "runs/export_run.h"
#include "fido/fido_header.h"
#include "runs/import_run.h"
#include "platform/io_error.h"
#include "testing/exchange_run.h"
#include "testing/recording_file_observer.h"

namespace ondrix::reliability {
namespace {

using exchange::test::Board;
using exchange::test::RecordingProgress;

constexpr int kMessages = 7;
constexpr int kKilled = 9;

// Runs `run` in a child that ends itself before file step `step`; true when
// it got that far.
bool killed_before_step(std::size_t step, const std::function<void()>& run) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    testing::RecordingFileObserver killer([&](std::size_t at) {
      if (at == step) ::_exit(kKilled);
    });
    run();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == kKilled;
}

std::size_t steps_of_clean_run(const std::function<void()>& run) {
  testing::RecordingFileObserver recorder;
  run();
  return recorder.steps().size();
}

void fill_fido(const Board& b, std::set<std::string>& subjects) {
  for (int n = 2; n < 2 + kMessages; ++n) {
    const std::string subject = "M" + std::to_string(n);
    subjects.insert(subject);
    b.dir.write("FIDO/" + std::to_string(n) + ".msg",
                exchange::test::fido_msg("Ann", "All", subject, std::string(static_cast<std::size_t>(100 * n), 'a' + static_cast<char>(n)) + "\r"));
  }
}

void fill_host(const Board& b, std::set<std::string>& subjects) {
  Bytes host = exchange::test::base_block(kMessages, 1, kMessages);
  Bytes index;
  for (int n = 1; n <= kMessages; ++n) {
    const exchange::Mbf v = exchange::index_value(host.size());
    index.insert(index.end(), v.begin(), v.end());
    const std::string subject = "N" + std::to_string(n);
    subjects.insert(subject);
    exchange::test::append(host, exchange::test::host_message(n, "FRED", subject, std::string(static_cast<std::size_t>(80 * n), 'q'), true));
  }
  b.dir.write("HOST/GENERAL.MSG", host);
  b.dir.write("HOST/GENERAL.MSG.NDX", index);
}

struct Command {
  const char* name;
  bool import;
  bool exports;
};

TEST(KillAtEveryStep, ImportExportAndBothEndUpWithEveryMessageOnce) {
  for (const Command cmd : {Command{"IN", true, false}, Command{"OUT", false, true}, Command{"BOTH", true, true}}) {
    SCOPED_TRACE(cmd.name);
    auto run = [&](Board& b) {
      RecordingProgress p;
      if (cmd.import) exchange::import_forum(b.forum, b.settings, p);
      if (cmd.exports) exchange::export_forum(b.forum, b.settings, p);
    };
    auto board = [&](std::set<std::string>& in, std::set<std::string>& out) {
      auto b = std::make_unique<Board>();
      b->settings.batch_files = 3;
      if (cmd.import) fill_fido(*b, in);
      fill_host(*b, out);
      if (!cmd.exports) out.clear();
      return b;
    };
    // How many steps a run takes varies a little: a batch that fills while
    // the flush before it still runs joins the next one.
    std::size_t fewest = SIZE_MAX, most = 0;
    for (int trial = 0; trial < 5; ++trial) {
      std::set<std::string> in, out;
      auto b = board(in, out);
      const std::size_t steps = steps_of_clean_run([&] { run(*b); });
      fewest = std::min(fewest, steps);
      most = std::max(most, steps);
    }
    ASSERT_GT(fewest, 20u);
    for (std::size_t k = 0; k <= most; ++k) {
      SCOPED_TRACE("ended before step " + std::to_string(k) + " of " + std::to_string(fewest) + " to " +
                   std::to_string(most));
      std::set<std::string> in, out;
      auto b = board(in, out);
      const bool killed = killed_before_step(k, [&] { run(*b); });
      if (k < fewest) {
        EXPECT_TRUE(killed);
      }
      if (k >= most) {
        EXPECT_FALSE(killed);
      }
      run(*b);
      Count c;
      std::set<std::string> all = in;
      for (const std::string& s : out) all.insert(s);
      check_base(b->host(), b->index(), all, c);
      check_fido(b->dir / "FIDO", out, c);
      for (const auto& m : exchange::test::walk_chain(b->host()))
        if (cmd.exports && m.header.flagged_for_export()) c.fault(c.doubled, "a flag is still set");
      for (const char* left : {"HOST/GENERAL.MSG.ONDRIX-IN", "HOST/GENERAL.MSG.ONDRIX-OUT"})
        if (std::filesystem::exists(b->dir / left)) c.fault(c.orphans, std::string(left) + " left behind");
      EXPECT_TRUE(c.clean()) << c.first;
    }
  }
}

// Fails the file steps a test picks, as a disk that reports an error would.
class FailingSteps : public platform::FileObserver {
 public:
  explicit FailingSteps(std::function<bool(platform::FileStep, const std::string&, std::uint64_t)> fails)
      : fails_(std::move(fails)) {
    platform::set_file_observer(this);
  }
  ~FailingSteps() override { platform::set_file_observer(nullptr); }
  void step(platform::FileStep step, const std::string& path, std::uint64_t, std::uint64_t length) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (fails_(step, path, length)) throw platform::IoError("cannot write " + path + ": test failure");
  }

 private:
  std::mutex mutex_;
  std::function<bool(platform::FileStep, const std::string&, std::uint64_t)> fails_;
};

// An export whose flush or flag clearing fails keeps its record, so the
// next run clears the flags of the files it finds instead of sending them
// twice.
TEST(FailedFlush, TheNextExportSendsNothingTwice) {
  struct Case {
    const char* name;
    platform::FileStep step;
    std::uint64_t length;  // of the step that fails (0: any)
    int from;              // the first occurrence that fails, 1-based
  };
  for (const Case c : {Case{"every flush", platform::FileStep::SyncFileSystem, 0, 1},
                       Case{"the flushes after the first", platform::FileStep::SyncFileSystem, 0, 2},
                       Case{"the flags after the first", platform::FileStep::Write, 1, 2},
                       Case{"the flush of the base at the end", platform::FileStep::Sync, 0, 1}}) {
    SCOPED_TRACE(c.name);
    std::set<std::string> in, out;
    Board b;
    b.settings.batch_files = 3;
    fill_host(b, out);
    RecordingProgress p;
    {
      int seen = 0;
      FailingSteps failing([&](platform::FileStep step, const std::string& path, std::uint64_t length) {
        if (step != c.step || (c.length != 0 && length != c.length)) return false;
        if (c.step != platform::FileStep::SyncFileSystem && !path.ends_with("GENERAL.MSG")) return false;
        return ++seen >= c.from;
      });
      const exchange::ForumTally t = exchange::export_forum(b.forum, b.settings, p);
      EXPECT_GT(t.failed, 0u);
    }
    exchange::export_forum(b.forum, b.settings, p);
    Count count;
    check_base(b.host(), b.index(), out, count);
    check_fido(b.dir / "FIDO", out, count);
    for (const auto& m : exchange::test::walk_chain(b.host()))
      if (m.header.flagged_for_export()) count.fault(count.doubled, "a flag is still set");
    if (std::filesystem::exists(b.dir / "HOST/GENERAL.MSG.ONDRIX-OUT")) count.fault(count.orphans, "record left behind");
    EXPECT_TRUE(count.clean()) << count.first;
  }
}

}  // namespace
}  // namespace ondrix::reliability
