// A run ended at each of its file steps in turn (as a kill would end it,
// before the step reaches the disk), or with that one step failing, then run
// again: every message is in the base once (import) or in one .msg file
// (export), nothing is left behind and no number is given twice. The runs
// keep a dupe history, MSGID serials and a log, whose steps are among those.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>

#include "app/run_log.h"
#include "board_check.h"
#include "fido/fido_header.h"
#include "fido_check.h"
#include "platform/io_error.h"
#include "runs/export_run.h"
#include "runs/import_run.h"
#include "runstate/dupe_history.h"
#include "runstate/msgid_serials.h"
#include "testing/exchange_run.h"
#include "testing/faulty_disk.h"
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

// Every setting that brings a file of its own: the dupe history, the MSGID
// serials (with the other kludges), the log.
void every_feature_on(Board& b) {
  b.dir.mkdir("STATE");
  b.settings.state_dir = b.dir / "STATE";
  b.settings.dupes = b.settings.msgid = b.settings.chrs = b.settings.tzutc = true;
}

std::string log_of(const Board& b) { return b.dir / "ondrix.log"; }

// One run of the program's, over the one forum: the serials are made for it
// and written back at its end, as the program does.
void run_command(Board& b, const Command& cmd) {
  b.settings.serials = std::make_shared<exchange::MsgidSerials>(b.settings.state_dir + "/" +
                                                                exchange::MsgidSerials::kFileName);
  RecordingProgress p;
  {
    app::RunLog log(p, log_of(b));
    try {
      if (cmd.import) exchange::import_forum(b.forum, b.settings, log);
      if (cmd.exports) exchange::export_forum(b.forum, b.settings, log);
    } catch (const platform::IoError& e) {
      log.line(e.what());  // as the program reports what a run throws
    }
  }
  b.settings.serials.reset();
}

std::unique_ptr<Board> full_board(const Command& cmd, std::set<std::string>& in, std::set<std::string>& out) {
  auto b = std::make_unique<Board>();
  b->settings.batch_files = 3;
  every_feature_on(*b);
  if (cmd.import) fill_fido(*b, in);
  fill_host(*b, out);
  if (!cmd.exports) out.clear();
  return b;
}

// No MSGID twice among the .msg files of `dir`.
void check_msgids(const std::string& dir, Count& c) {
  std::map<std::string, std::string> owner;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string text = exchange::test::text_of(testing::read_bytes(e.path()));
    const auto at = text.find("\x01MSGID: ");
    if (at == std::string::npos) continue;
    const std::string msgid = text.substr(at, text.find('\r', at) - at);
    const auto [it, fresh] = owner.emplace(msgid, e.path().filename());
    if (!fresh) c.fault(c.doubled, msgid.substr(1) + " in both " + it->second + " and " + std::string(e.path().filename()));
  }
}

// Each message once, nothing left behind, no MSGID twice.
void check_outcome(const Board& b, const Command& cmd, const std::set<std::string>& in,
                   const std::set<std::string>& out) {
  Count c;
  std::set<std::string> all = in;
  for (const std::string& s : out) all.insert(s);
  check_base(b.host(), b.index(), all, c);
  check_fido(b.dir / "FIDO", out, c);
  check_msgids(b.dir / "FIDO", c);
  for (const auto& m : exchange::test::walk_chain(b.host()))
    if (cmd.exports && m.header.flagged_for_export()) c.fault(c.doubled, "a flag is still set");
  for (const char* left : {"HOST/GENERAL.MSG.ONDRIX-IN", "HOST/GENERAL.MSG.ONDRIX-OUT"})
    if (std::filesystem::exists(b.dir / left)) c.fault(c.orphans, std::string(left) + " left behind");
  std::string log;
  if (std::filesystem::exists(log_of(b))) log = exchange::test::text_of(testing::read_bytes(log_of(b)));
  EXPECT_TRUE(c.clean()) << c.first << "\nThe runs logged:\n" << log;
}

// The steps of a clean run reach every file the run keeps of its own: a run
// ended or failed at each step is ended or failed there too.
void expect_own_files_among(const std::vector<testing::RecordedStep>& steps, const Board& b, const Command& cmd) {
  const std::string history = b.settings.state_dir + "/" + exchange::DupeHistory::file_name("GENERAL");
  const std::string serials = b.settings.state_dir + "/" + exchange::MsgidSerials::kFileName;
  const auto has = [&](platform::FileStep step, const std::string& path) {
    return std::any_of(steps.begin(), steps.end(),
                       [&](const testing::RecordedStep& s) { return s.step == step && s.path == path; });
  };
  EXPECT_TRUE(has(platform::FileStep::Map, history));
  EXPECT_TRUE(has(platform::FileStep::Write, history)) << "no identity stored";
  EXPECT_TRUE(has(platform::FileStep::Write, log_of(b)));
  if (cmd.import) {
    EXPECT_TRUE(has(platform::FileStep::Write, b.host_file() + ".ONDRIX-IN"));
    EXPECT_TRUE(has(platform::FileStep::Unlink, b.host_file() + ".ONDRIX-IN"));
  }
  if (cmd.exports) {
    EXPECT_TRUE(has(platform::FileStep::Write, b.host_file() + ".ONDRIX-OUT"));
    EXPECT_TRUE(has(platform::FileStep::Rename, serials)) << "no reservation or write back";
  }
}

TEST(KillAtEveryStep, ImportExportAndBothEndUpWithEveryMessageOnce) {
  for (const Command cmd : {Command{"IN", true, false}, Command{"OUT", false, true}, Command{"BOTH", true, true}}) {
    SCOPED_TRACE(cmd.name);
    auto run = [&](Board& b) { run_command(b, cmd); };
    auto board = [&](std::set<std::string>& in, std::set<std::string>& out) { return full_board(cmd, in, out); };
    // How many steps a run takes varies a little: a batch that fills while
    // the flush before it still runs joins the next one.
    std::size_t fewest = SIZE_MAX, most = 0;
    for (int trial = 0; trial < 5; ++trial) {
      std::set<std::string> in, out;
      auto b = board(in, out);
      testing::RecordingFileObserver recorder;
      run(*b);
      const std::size_t steps = recorder.steps().size();
      if (trial == 0) expect_own_files_among(recorder.steps(), *b, cmd);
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
      check_outcome(*b, cmd, in, out);
    }
  }
}

// Each single step of a run fails, as a disk that reports an error would;
// the run goes on or stops as it must, and a clean run after it makes up for
// what it left: nothing lost, nothing twice.
TEST(FailedStep, AnySingleFailedStepOfImportOrExportIsMadeUpForByTheNextRun) {
  for (const Command cmd : {Command{"IN", true, false}, Command{"OUT", false, true}}) {
    SCOPED_TRACE(cmd.name);
    std::size_t most = 0;
    for (int trial = 0; trial < 5; ++trial) {
      std::set<std::string> in, out;
      auto b = full_board(cmd, in, out);
      testing::RecordingFileObserver recorder;
      run_command(*b, cmd);
      most = std::max(most, recorder.steps().size());
    }
    for (std::size_t k = 0; k < most; ++k) {
      std::set<std::string> in, out;
      auto b = full_board(cmd, in, out);
      std::string failed;
      {
        testing::FaultyDisk disk(testing::FaultyDisk::only_step(k));
        run_command(*b, cmd);
        for (const auto& s : disk.failed())
          failed = std::to_string(static_cast<int>(s.step)) + " " + s.path.substr(b->dir.path().size());
      }
      SCOPED_TRACE("failed step " + std::to_string(k) + " of " + std::to_string(most) + ": " + failed);
      run_command(*b, cmd);
      check_outcome(*b, cmd, in, out);
    }
  }
}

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
      testing::FaultyDisk failing([&](std::size_t, const testing::RecordedStep& s) {
        if (s.step != c.step || (c.length != 0 && s.length != c.length)) return false;
        if (c.step != platform::FileStep::SyncFileSystem && !s.path.ends_with("GENERAL.MSG")) return false;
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
