// The real ondrix program killed (SIGKILL) at random moments of IN, OUT and
// BOTH on a board of 2,000 messages (some long enough to be stored in parts)
// in one forum, after a dozen small forums of a few messages each (whose
// exports wait for one flush together), with every ondrix.toml feature on, then run again to its end: not one
// message lost or doubled, no orphan left, no number given twice.
// ONDRIX_KILLS sets the kills per command: 20 unless set, so that make check
// stays short; `make kill-test` runs 200 of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <string_view>

#include "board_check.h"
#include "fido_check.h"
#include "program_run.h"

namespace ondrix::reliability {
namespace {

using namespace exchange::test;

constexpr int kMessages = 2000;
constexpr int kWorkers = 4;

int kills_wanted() {
  const char* v = std::getenv("ONDRIX_KILLS");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 20;
}

// Every feature on, so that each state file a run keeps is killed with it;
// the small history is cut (rewritten) during a run.
constexpr std::string_view kEveryFeature =
    "[export]\nmsgid = true\nchrs = true\ntzutc = true\n"
    "[import]\ncharsets = true\ndupes = true\ndupe_history = 700\n"
    "[log]\nfile = \"ondrix.log\"\n"
    "[forum.GENERAL]\naddress = \"2:250/17.5\"\n";

struct Command {
  const char* word;
  int imports;  // .msg files waiting in FIDO
  int exports;  // host messages flagged "E"
};

struct Made {
  std::map<std::string, int> in;  // subject -> host messages it becomes
  std::set<std::string> out;
  std::map<std::string, Made> small;  // the small forums', by name
};


// Lines of 80 bytes: a body of `bytes` is cut into parts at line ends.
std::string long_text(std::size_t bytes, char line_end) {
  std::string line = std::string(79, 'L');
  std::string out;
  while (out.size() < bytes) out += line + line_end;
  return out;
}

std::string import_body(int n) {
  std::string kludges;
  if (n % 3 == 0) {
    char id[64];
    std::snprintf(id, sizeof id, "\x01MSGID: 2:250/1 %08x\r", static_cast<unsigned>(0x1000 + n));
    kludges += id;
  }
  std::string text = "Line of " + std::to_string(n) + "\r" + std::string(static_cast<std::size_t>(n % 300), 'z') + "\r";
  if (n % 4 == 1) text = "\x01" "CHRS: UTF-8 4\rP\xC5\x99\xC3\xADli\xC5\xA1 \xC4\x8C" "erm\xC3\xA1k " + text;
  if (n % 4 == 2) text = "\x01" "CHRS: CP866 2\r\x8F\xE0\xA8\xA2\xA5\xE2 " + text;
  if (n % 50 == 0) text += long_text(n % 100 == 0 ? 30000 : 20000, '\r');
  return kludges + text + "SEEN-BY: 250/1\r";
}

constexpr int kSmallForums = 12;
constexpr int kSmallMessages = 3;

// The small forums, before GENERAL in the forum list: each its own base and
// FidoNet directory FIDO_<name>, with a few messages to import and export.
void add_small_forums(const testing::TempDir& dir, const Command& cmd, Made& made) {
  const Bytes general = testing::read_bytes(dir / "ONDRIX.DAT");
  Bytes dat;
  for (int i = 1; i <= kSmallForums; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "AREA%02d", i);
    config::ForumRecord r = config::ForumRecord::from_bytes(std::span<const std::uint8_t, config::ForumRecord::kSize>(general.data(), config::ForumRecord::kSize));
    r.set_area_name(name);
    r.set_msg_file_name(std::string(name) + ".MSG");
    r.set_fido_path(std::string("C:\\FIDO_") + name + "\\");
    dat.insert(dat.end(), r.bytes().begin(), r.bytes().end());
    dir.mkdir(std::string("FIDO_") + name);
    Made& m = made.small[name];
    for (int n = 2; n < 2 + (cmd.imports > 0 ? kSmallMessages : 0); ++n) {
      std::string subject = "M";  // built by appending: gcc 12 at -O3 warns of "M" + ...
      subject += std::to_string(10000 + 10 * i + n);  // beyond GENERAL's
      m.in[subject] = 1;
      dir.write(std::string("FIDO_") + name + "/" + std::to_string(n) + ".msg", fido_msg("Ann", "All", subject, import_body(n)));
    }
    if (cmd.exports > 0) {
      Bytes host = base_block(kSmallMessages, 1, kSmallMessages);
      Bytes index;
      for (int n = 1; n <= kSmallMessages; ++n) {
        const exchange::Mbf v = exchange::index_value(host.size());
        index.insert(index.end(), v.begin(), v.end());
        const std::string subject = "N" + std::to_string(10000 + 10 * i + n);
        m.out.insert(subject);
        append(host, host_message(n, "FRED", subject, std::string(static_cast<std::size_t>(40 + 30 * n), 'q'), true));
      }
      dir.write("HOST/" + std::string(name) + ".MSG", host);
      dir.write("HOST/" + std::string(name) + ".MSG.NDX", index);
    }
  }
  dat.insert(dat.end(), general.begin(), general.end());
  dir.write("ONDRIX.DAT", dat);
}

Made make_board(const testing::TempDir& dir, const Command& cmd) {
  write_program_board(dir);
  dir.write("ondrix.toml", std::string(kEveryFeature));
  Made made;
  for (int n = 2; n < 2 + cmd.imports; ++n) {
    std::string subject = "M";
    subject += std::to_string(n);
    // Above 12,800 bytes a message is stored in parts.
    made.in[subject] = n % 50 != 0 ? 1 : n % 100 == 0 ? 3 : 2;
    dir.write("FIDO/" + std::to_string(n) + ".msg", fido_msg("Ann", "All", subject, import_body(n)));
  }
  if (cmd.exports > 0) {
    Bytes host = base_block(cmd.exports, 1, cmd.exports);
    Bytes index;
    for (int n = 1; n <= cmd.exports; ++n) {
      const exchange::Mbf v = exchange::index_value(host.size());
      index.insert(index.end(), v.begin(), v.end());
      const std::string subject = "N" + std::to_string(n);
      made.out.insert(subject);
      const std::string text = n % 50 == 0 ? long_text(19000, '\xE3') : std::string(static_cast<std::size_t>(40 + n % 200), 'q');
      append(host, host_message(n, "FRED", subject, text, true));
    }
    dir.write("HOST/GENERAL.MSG", host);
    dir.write("HOST/GENERAL.MSG.NDX", index);
  }
  add_small_forums(dir, cmd, made);
  return made;
}

// One forum's base and FidoNet directory: each message once, no flag left.
void check_forum(const testing::TempDir& dir, const std::string& name, const std::string& fido, const Made& made,
                 Count& c) {
  std::map<std::string, int> all = made.in;
  for (const std::string& s : made.out) all[s] = 1;
  const std::string host = dir / ("HOST/" + name + ".MSG");
  if (!std::filesystem::exists(host)) {
    if (!all.empty()) c.fault(c.lost, name + " has no base");
    return;
  }
  check_base_counts(testing::read_bytes(host), testing::read_bytes(host + ".NDX"), all, c);
  for (const auto& m : walk_chain(testing::read_bytes(host)))
    if (m.header.flagged_for_export()) c.fault(c.lost, trimmed(m.header.subject()) + " still waits for export");
  check_fido(dir / fido, made.out, c);
}

void check_board(const testing::TempDir& dir, const Made& made, Count& c) {
  check_forum(dir, "GENERAL", "FIDO", made, c);
  std::set<std::string> bases = {"GENERAL.MSG", "GENERAL.MSG.NDX"};
  for (const auto& [name, small] : made.small) {
    check_forum(dir, name, "FIDO_" + name, small, c);
    bases.insert(name + ".MSG");
    bases.insert(name + ".MSG.NDX");
  }
  for (const auto& e : std::filesystem::directory_iterator(dir / "HOST")) {
    const std::string name = e.path().filename();
    if (!bases.count(name)) c.fault(c.orphans, name + " left beside the base");
  }
}

// How much of the work a killed run had done (host messages stored and .msg
// files written, of all there are to do): 0 nothing, 1 to 9 the ninth it had
// reached, 10 all of it.
int tenths_done(const testing::TempDir& dir, const Command& cmd, const Made& made) {
  int to_do = cmd.exports, done = 0;
  for (const auto& [subject, parts] : made.in) to_do += parts;
  if (std::filesystem::exists(dir / "HOST/GENERAL.MSG"))
    for (const auto& m : walk_chain(testing::read_bytes(dir / "HOST/GENERAL.MSG")))
      if (m.header.subject()[0] == 'M') ++done;
  for (const auto& e : std::filesystem::directory_iterator(dir / "FIDO")) {
    const Bytes msg = testing::read_bytes(e.path());
    if (msg.size() > 72 && msg[72] == 'N') ++done;  // a subject of ours
  }
  return done == 0 ? 0 : done >= to_do ? 10 : 1 + std::min(8, done * 9 / to_do);
}

// How long a clean run of the board takes: the longest of the last few runs
// measured (each run that ended before its kill, and a clean run now and
// then), so the window follows the machine both ways and never stays shrunk.
class RunWindow {
 public:
  explicit RunWindow(std::chrono::microseconds first) { measured(first); }
  void measured(std::chrono::microseconds took) {
    std::lock_guard<std::mutex> lock(mutex_);
    last_.push_back(took.count());
    if (last_.size() > 5) last_.pop_front();
    low_ = std::min(low_, current_locked());
    high_ = std::max(high_, current_locked());
  }
  long current() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_locked();
  }
  long low() const { return low_; }
  long high() const { return high_; }

 private:
  long current_locked() const { return *std::max_element(last_.begin(), last_.end()); }
  mutable std::mutex mutex_;
  std::deque<long> last_;
  long low_ = std::numeric_limits<long>::max(), high_ = 0;
};

void kill_and_rerun(const Command cmd) {
  const int wanted = kills_wanted();
  std::chrono::microseconds clean{};
  {
    testing::TempDir dir;
    const Made made = make_board(dir, cmd);
    const OndrixRun run = run_ondrix(ONDRIX_KILL_BINARY, dir.path(), cmd.word);
    clean = run.took;
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(run.err, "");
    // The features are on: their state files and the log are there.
    ASSERT_TRUE(std::filesystem::exists(dir / "ondrix.log"));
    ASSERT_TRUE(std::filesystem::exists(dir / "ondrix.dupes.GENERAL"));
    if (cmd.exports > 0) {
      ASSERT_TRUE(std::filesystem::exists(dir / "ondrix.msgid"));
    }
    Count c;
    check_board(dir, made, c);
    ASSERT_TRUE(c.clean()) << c.first;
  }
  RunWindow window(clean);
  std::atomic<int> landed{0}, tries{0}, missed{0};
  std::mutex mutex;
  Count total;
  int reruns_failed = 0;
  std::string first_rerun_error;
  // Kills by when they fell, in tenths of a clean run (the window), and by
  // the work done: none, 1 to 9 ninths of it (rounded up), all.
  std::array<int, 10> by_time{};
  std::array<int, 11> by_work{};
  auto tally = [&](const Count& c) {
    std::lock_guard<std::mutex> lock(mutex);
    total.lost += c.lost;
    total.doubled += c.doubled;
    total.orphans += c.orphans;
    total.reused += c.reused;
    total.index_faults += c.index_faults;
    if (total.first.empty()) total.first = c.first;
  };
  auto worker = [&](unsigned seed) {
    std::mt19937 rng(seed);
    for (int round = 1; landed.load() < wanted && tries.load() < wanted * 3; ++round) {
      testing::TempDir dir;
      const Made made = make_board(dir, cmd);
      Count c;
      if (round % 10 == 0) {  // measured again, and checked like any run
        const OndrixRun run = run_ondrix(ONDRIX_KILL_BINARY, dir.path(), cmd.word);
        window.measured(run.took);
        check_board(dir, made, c);
        if (run.exit_code != 0) c.fault(c.lost, "a clean run ended with " + std::to_string(run.exit_code) + ": " + run.err);
        tally(c);
        continue;
      }
      ++tries;
      const long span = window.current();
      const long at = std::uniform_int_distribution<long>(1, std::max(2L, span))(rng);
      const OndrixRun killed = run_ondrix(ONDRIX_KILL_BINARY, dir.path(), cmd.word, std::chrono::microseconds(at));
      if (killed.killed) {
        ++landed;
        const int share = tenths_done(dir, cmd, made);
        std::lock_guard<std::mutex> lock(mutex);
        ++by_work[static_cast<std::size_t>(share)];
        ++by_time[static_cast<std::size_t>(std::min<long>(9, at * 10 / std::max(1L, span)))];
      } else {
        ++missed;
        window.measured(killed.took);  // it ran whole: a clean run of this board
      }
      const OndrixRun again = run_ondrix(ONDRIX_KILL_BINARY, dir.path(), cmd.word);
      check_board(dir, made, c);
      tally(c);
      std::lock_guard<std::mutex> lock(mutex);
      if (again.exit_code != 0) {
        ++reruns_failed;
        if (first_rerun_error.empty()) first_rerun_error = again.err;
      }
    }
  };
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < kWorkers; ++w) workers.emplace_back(worker, 0x5EED + w);
  for (std::thread& t : workers) t.join();
  auto spread = [](const auto& bins) {
    std::string out;
    for (int n : bins) out += (out.empty() ? "" : " ") + std::to_string(n);
    return out;
  };
  std::printf("%s: %d kills landed, %d runs ended first; a clean run %.0f ms at first, the window %.0f to %.0f ms;\n"
              "  kills by tenth of the window: %s; by the work done (none, each ninth, all): %s;\n"
              "  lost %d, doubled %d, orphans %d, numbers given twice %d, index faults %d\n",
              cmd.word, landed.load(), missed.load(), static_cast<double>(clean.count()) / 1000.0,
              static_cast<double>(window.low()) / 1000.0, static_cast<double>(window.high()) / 1000.0,
              spread(by_time).c_str(), spread(by_work).c_str(),
              total.lost, total.doubled, total.orphans, total.reused, total.index_faults);
  EXPECT_GE(landed.load(), wanted);
  // Kills reach the last fifth of a run as well as its start (over enough
  // kills that missing it by chance is out of the question).
  if (wanted >= 100) {
    EXPECT_GT(by_time[8] + by_time[9], 0);
  }
  EXPECT_TRUE(total.clean()) << total.first;
  EXPECT_EQ(reruns_failed, 0) << first_rerun_error;
}

TEST(KillProgram, ImportKilledAtRandomLosesAndDoublesNothing) { kill_and_rerun({"IN", kMessages, 0}); }
TEST(KillProgram, ExportKilledAtRandomLosesAndDoublesNothing) { kill_and_rerun({"OUT", 0, kMessages}); }
TEST(KillProgram, BothKilledAtRandomLoseAndDoubleNothing) { kill_and_rerun({"BOTH", kMessages / 2, kMessages / 2}); }

}  // namespace
}  // namespace ondrix::reliability
