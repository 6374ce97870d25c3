// The real ondrix program killed (SIGKILL) at random moments of IN, OUT and
// BOTH on a board of 2,000 messages, then run again to its end: not one
// message lost or doubled, no orphan left, no number given twice.
// ONDRIX_KILLS sets the kills per command: 20 unless set, so that make check
// stays short; `make kill-test` runs 200 of each.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <random>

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

struct Command {
  const char* word;
  int imports;  // .msg files waiting in FIDO
  int exports;  // host messages flagged "E"
};

struct Made {
  std::set<std::string> in, out;
};

Made make_board(const testing::TempDir& dir, const Command& cmd) {
  write_program_board(dir);
  Made made;
  for (int n = 2; n < 2 + cmd.imports; ++n) {
    const std::string subject = "M" + std::to_string(n);
    made.in.insert(subject);
    dir.write("FIDO/" + std::to_string(n) + ".msg",
              fido_msg("Ann", "All", subject, "Line of " + std::to_string(n) + "\r" + std::string(static_cast<std::size_t>(n % 300), 'z') + "\r"));
  }
  if (cmd.exports > 0) {
    Bytes host = base_block(cmd.exports, 1, cmd.exports);
    Bytes index;
    for (int n = 1; n <= cmd.exports; ++n) {
      const exchange::Mbf v = exchange::index_value(host.size());
      index.insert(index.end(), v.begin(), v.end());
      const std::string subject = "N" + std::to_string(n);
      made.out.insert(subject);
      append(host, host_message(n, "FRED", subject, std::string(static_cast<std::size_t>(40 + n % 200), 'q'), true));
    }
    dir.write("HOST/GENERAL.MSG", host);
    dir.write("HOST/GENERAL.MSG.NDX", index);
  }
  return made;
}

void check_board(const testing::TempDir& dir, const Made& made, Count& c) {
  std::set<std::string> all = made.in;
  all.insert(made.out.begin(), made.out.end());
  check_base(testing::read_bytes(dir / "HOST/GENERAL.MSG"), testing::read_bytes(dir / "HOST/GENERAL.MSG.NDX"), all, c);
  for (const auto& m : walk_chain(testing::read_bytes(dir / "HOST/GENERAL.MSG")))
    if (m.header.flagged_for_export()) c.fault(c.lost, trimmed(m.header.subject()) + " still waits for export");
  check_fido(dir / "FIDO", made.out, c);
  for (const auto& e : std::filesystem::directory_iterator(dir / "HOST")) {
    const std::string name = e.path().filename();
    if (name != "GENERAL.MSG" && name != "GENERAL.MSG.NDX") c.fault(c.orphans, name + " left beside the base");
  }
}

void kill_and_rerun(const Command cmd) {
  const int wanted = kills_wanted();
  {
    std::chrono::microseconds clean{};
    {
      testing::TempDir dir;
      const Made made = make_board(dir, cmd);
      const auto start = std::chrono::steady_clock::now();
      const OndrixRun run = run_ondrix(ONDRIX_KILL_BINARY, dir.path(), cmd.word);
      clean = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
      ASSERT_EQ(run.exit_code, 0) << run.err;
      Count c;
      check_board(dir, made, c);
      ASSERT_TRUE(c.clean()) << c.first;
    }
    std::atomic<int> landed{0}, tries{0};
    std::mutex mutex;
    Count total;
    int reruns_failed = 0;
    std::string first_rerun_error;
    // Kills fall at random within the time a run takes; when a run ends
    // before its kill (the machine got faster), that time shrinks.
    std::atomic<long> bound{clean.count() * 11 / 10};
    auto worker = [&](unsigned seed) {
      std::mt19937 rng(seed);
      while (landed.load() < wanted && tries.fetch_add(1) < wanted * 5) {
        testing::TempDir dir;
        const Made made = make_board(dir, cmd);
        std::uniform_int_distribution<long> when(1, std::max(2L, bound.load()));
        const OndrixRun killed = run_ondrix(ONDRIX_KILL_BINARY, dir.path(), cmd.word, std::chrono::microseconds(when(rng)));
        if (killed.killed)
          ++landed;
        else
          bound.store(bound.load() * 4 / 5);
        const OndrixRun again = run_ondrix(ONDRIX_KILL_BINARY, dir.path(), cmd.word);
        Count c;
        check_board(dir, made, c);
        std::lock_guard<std::mutex> lock(mutex);
        if (again.exit_code != 0) {
          ++reruns_failed;
          if (first_rerun_error.empty()) first_rerun_error = again.err;
        }
        total.lost += c.lost;
        total.doubled += c.doubled;
        total.orphans += c.orphans;
        total.reused += c.reused;
        total.index_faults += c.index_faults;
        if (total.first.empty()) total.first = c.first;
      }
    };
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < kWorkers; ++w) workers.emplace_back(worker, 0x5EED + w);
    for (std::thread& t : workers) t.join();
    std::printf("%s: %d kills landed in %d runs (a clean run %.0f ms): lost %d, doubled %d, orphans %d, "
                "numbers given twice %d, index faults %d\n",
                cmd.word, landed.load(), std::min(tries.load(), wanted * 5), static_cast<double>(clean.count()) / 1000.0, total.lost,
                total.doubled, total.orphans, total.reused, total.index_faults);
    EXPECT_GE(landed.load(), wanted);
    EXPECT_TRUE(total.clean()) << total.first;
    EXPECT_EQ(reruns_failed, 0) << first_rerun_error;
  }
}

TEST(KillProgram, ImportKilledAtRandomLosesAndDoublesNothing) { kill_and_rerun({"IN", kMessages, 0}); }
TEST(KillProgram, ExportKilledAtRandomLosesAndDoublesNothing) { kill_and_rerun({"OUT", 0, kMessages}); }
TEST(KillProgram, BothKilledAtRandomLoseAndDoubleNothing) { kill_and_rerun({"BOTH", kMessages / 2, kMessages / 2}); }

}  // namespace
}  // namespace ondrix::reliability
