// A run ended at each of its file steps in turn (as a kill would end it,
// before the step reaches the disk), or with that one step failing, then run
// again: every message is in the base once (import) or in one .msg file
// (export), nothing is left behind and no number is given twice. The runs
// keep a dupe history, MSGID serials and a log, whose steps are among those.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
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

void fill_fido(const Board& b, std::set<std::string>& subjects, const std::string& dir = "FIDO",
               const std::string& prefix = "M", int count = kMessages) {
  for (int n = 2; n < 2 + count; ++n) {
    const std::string subject = prefix + std::to_string(n);
    subjects.insert(subject);
    b.dir.write(dir + "/" + std::to_string(n) + ".msg",
                exchange::test::fido_msg("Ann", "All", subject, std::string(static_cast<std::size_t>(100 * n), 'a' + static_cast<char>(n)) + "\r"));
  }
}

void fill_host(const Board& b, std::set<std::string>& subjects, const std::string& name = "GENERAL",
               const std::string& prefix = "N", int count = kMessages) {
  Bytes host = exchange::test::base_block(count, 1, count);
  Bytes index;
  for (int n = 1; n <= count; ++n) {
    const exchange::Mbf v = exchange::index_value(host.size());
    index.insert(index.end(), v.begin(), v.end());
    const std::string subject = prefix + std::to_string(n);
    subjects.insert(subject);
    exchange::test::append(host, exchange::test::host_message(n, "FRED", subject, std::string(static_cast<std::size_t>(80 * n), 'q'), true));
  }
  b.dir.write("HOST/" + name + ".MSG", host);
  b.dir.write("HOST/" + name + ".MSG.NDX", index);
}

// A board of three forums: two small ones, SECOND and THIRD, each with a
// base and a FidoNet directory of its own, run before GENERAL. Their files
// wait together for one flush, which GENERAL's first flush of its own ends.
// A pass over them must cost none anything for what happens to another.
struct SmallForum {
  std::string name, fido, in_prefix, out_prefix;
  config::ForumRecord record;
  std::set<std::string> in, out;
};

struct ManyForums : Board {
  std::vector<SmallForum> small;
  ManyForums() {
    for (const auto& [name, fido, in_prefix, out_prefix] :
         {std::array<std::string, 4>{"SECOND", "FIDO2", "P", "S"}, std::array<std::string, 4>{"THIRD", "FIDO3", "Q", "T"},
          std::array<std::string, 4>{"FOURTH", "FIDO4", "R", "U"}, std::array<std::string, 4>{"FIFTH", "FIDO5", "V", "W"}}) {
      dir.mkdir(fido);
      SmallForum f{name, fido, in_prefix, out_prefix, forum, {}, {}};
      f.record.set_area_name(name);
      f.record.set_msg_file_name(name + ".MSG");
      f.record.set_fido_path(dir / (fido + "/"));
      small.push_back(std::move(f));
    }
  }
  // In the order the passes take them.
  std::vector<const config::ForumRecord*> forums() const {
    std::vector<const config::ForumRecord*> out;
    for (const SmallForum& f : small) out.push_back(&f.record);
    out.push_back(&forum);
    return out;
  }
};

// Two each, so that with batches of 3 each two small forums fill a group:
// an export holds two groups at once, taking their steps in shared
// flushes, and an import commits one beside the next one's work.
constexpr int kSmallMessages = 2;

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

// One run of the program's, over both forums: the serials are made for it
// and written back at its end, as the program does.
void run_command(ManyForums& b, const Command& cmd) {
  b.settings.serials = std::make_shared<exchange::MsgidSerials>(b.settings.state_dir + "/" +
                                                                exchange::MsgidSerials::kFileName);
  RecordingProgress p;
  {
    app::RunLog log(p, log_of(b));
    // As the program goes on with the next forum and reports what a run throws.
    const auto each = [&log](const std::function<void()>& step) {
      try {
        step();
      } catch (const platform::IoError& e) {
        log.line(e.what());
      }
    };
    if (cmd.import) {
      exchange::ImportPass pass(b.settings, log);
      for (const config::ForumRecord* f : b.forums()) each([&] { pass.add(*f); });
      each([&] { pass.end_all(); });
    }
    if (cmd.exports) {
      exchange::ExportPass pass(b.settings, log);
      for (const config::ForumRecord* f : b.forums()) each([&] { pass.add(*f); });
      each([&] { pass.end_all(); });
    }
  }
  b.settings.serials.reset();
}

std::unique_ptr<ManyForums> full_board(const Command& cmd, std::set<std::string>& in, std::set<std::string>& out) {
  auto b = std::make_unique<ManyForums>();
  b->settings.batch_files = 3;
  every_feature_on(*b);
  if (cmd.import) fill_fido(*b, in);
  fill_host(*b, out);
  for (SmallForum& f : b->small) {
    if (cmd.import) fill_fido(*b, f.in, f.fido, f.in_prefix, kSmallMessages);
    fill_host(*b, f.out, f.name, f.out_prefix, kSmallMessages);
    if (!cmd.exports) f.out.clear();
  }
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

// Each message of each forum once, nothing left behind, no MSGID twice.
void check_outcome(const ManyForums& b, const Command& cmd, const std::set<std::string>& in,
                   const std::set<std::string>& out) {
  Count c;
  struct Forum {
    std::string name, fido;
    const std::set<std::string>& in;
    const std::set<std::string>& out;
  };
  std::vector<Forum> forums{Forum{"GENERAL", "FIDO", in, out}};
  for (const SmallForum& f : b.small) forums.push_back(Forum{f.name, f.fido, f.in, f.out});
  for (const Forum& f : forums) {
    std::set<std::string> all = f.in;
    for (const std::string& s : f.out) all.insert(s);
    const std::string host = b.dir / ("HOST/" + f.name + ".MSG");
    check_base(testing::read_bytes(host), testing::read_bytes(host + ".NDX"), all, c);
    check_fido(b.dir / f.fido, f.out, c);
    check_msgids(b.dir / f.fido, c);
    for (const auto& m : exchange::test::walk_chain(testing::read_bytes(host)))
      if (cmd.exports && m.header.flagged_for_export()) c.fault(c.doubled, f.name + ": a flag is still set");
    for (const char* left : {".ONDRIX-IN", ".ONDRIX-OUT"})
      if (std::filesystem::exists(host + left)) c.fault(c.orphans, host + left + " left behind");
  }
  std::string log;
  if (std::filesystem::exists(log_of(b))) log = exchange::test::text_of(testing::read_bytes(log_of(b)));
  EXPECT_TRUE(c.clean()) << c.first << "\nThe runs logged:\n" << log;
}

// The steps of a clean run reach every file the run keeps of its own: a run
// ended or failed at each step is ended or failed there too.
void expect_own_files_among(const std::vector<testing::RecordedStep>& steps, const ManyForums& b, const Command& cmd) {
  const std::string history = b.settings.state_dir + "/" + exchange::DupeHistory::file_name("GENERAL");
  const std::string serials = b.settings.state_dir + "/" + exchange::MsgidSerials::kFileName;
  const auto has = [&](platform::FileStep step, const std::string& path) {
    return std::any_of(steps.begin(), steps.end(),
                       [&](const testing::RecordedStep& s) { return s.step == step && s.path == path; });
  };
  // An import adds each batch's identities in one write; an export maps the file.
  if (cmd.exports) {
    EXPECT_TRUE(has(platform::FileStep::Map, history));
  }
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
    auto run = [&](ManyForums& b) { run_command(b, cmd); };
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
    // A run may still take a step or two more than any measured one (a
    // machine under load batches differently): the loop then goes on to
    // kill at those steps too, up to a bound that a miscount would pass.
    const std::size_t bound = most + most / 10 + 2;
    for (std::size_t k = 0; k <= most; ++k) {
      SCOPED_TRACE("ended before step " + std::to_string(k) + " of " + std::to_string(fewest) + " to " +
                   std::to_string(most));
      std::set<std::string> in, out;
      auto b = board(in, out);
      const bool killed = killed_before_step(k, [&] { run(*b); });
      if (k < fewest) {
        EXPECT_TRUE(killed);
      }
      if (killed && k >= most && k < bound) most = k + 1;
      if (k >= bound) {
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
