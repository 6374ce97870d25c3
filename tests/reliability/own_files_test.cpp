// The files Ondrix keeps for itself beside the bases and the settings: a
// link, FIFO or second name planted where one should be is refused with a
// message that names it, and what it leads to is left as it was; a file far
// longer than any such file can be is refused unread, memory staying flat.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "app/run_log.h"
#include "config/settings.h"
#include "runs/export_run.h"
#include "runs/import_run.h"
#include "runstate/dupe_history.h"
#include "runstate/msgid_serials.h"
#include "testing/allocation_limit.h"
#include "testing/exchange_run.h"

namespace ondrix::reliability {
namespace {

using exchange::test::Board;
using exchange::test::Bytes;
using exchange::test::RecordingProgress;

// Two messages waiting each way, every setting with a file of its own on.
void fill(Board& b) {
  b.dir.mkdir("STATE");
  // Holds the link targets, apart from HOST, FIDO and STATE, where the runs do their work.
  b.dir.mkdir("OTHER");
  b.settings.state_dir = b.dir / "STATE";
  b.settings.dupes = b.settings.msgid = true;
  Bytes host = exchange::test::base_block(2, 1, 2);
  Bytes index;
  for (int n = 1; n <= 2; ++n) {
    // Taken before the append, so each index entry is made from the offset at which its message is
    // about to start; the first one is the size of the base block alone.
    const exchange::Mbf v = exchange::index_value(host.size());
    index.insert(index.end(), v.begin(), v.end());
    exchange::test::append(host, exchange::test::host_message(n, "FRED", "OUT", "out", true));
  }
  b.dir.write("HOST/GENERAL.MSG", host);
  b.dir.write("HOST/GENERAL.MSG.NDX", index);
  b.dir.write("FIDO/2.msg", exchange::test::fido_msg("Ann", "All", "Hi", "hello\r"));
  b.dir.write("FIDO/3.msg", exchange::test::fido_msg("Bob", "All", "Ho", "there\r"));
}

// Joins the reported problems, one per line. A run that reported nothing gives an empty string,
// which fails the callers' searches for a path or a phrase.
std::string problems_of(const RecordingProgress& p) {
  std::string all;
  for (const std::string& m : p.problems) all += m + "\n";
  return all;
}

std::string import_run(Board& b) {
  RecordingProgress p;
  exchange::import_forum(b.forum, b.settings, p);
  return problems_of(p);
}

std::string export_run(Board& b) {
  // Built here and not in fill(), so the serials object first meets its path after the test has
  // planted something there.
  b.settings.serials = std::make_shared<exchange::MsgidSerials>(b.dir / "STATE/ondrix.msgid");
  RecordingProgress p;
  exchange::export_forum(b.forum, b.settings, p);
  b.settings.serials.reset();
  return problems_of(p);
}

// The log's failure is read from written() and not from the collected problems, so this runner
// returns the error text itself.
std::string log_run(Board& b) {
  RecordingProgress p;
  app::RunLog log(p, b.dir / "ondrix.log");
  log.line("a line");
  return log.written() ? std::string() : log.written().error();
}

struct OwnFile {
  const char* name;
  std::string relative;                     // in the board's directory
  std::function<std::string(Board&)> use;   // a run that needs it; what it said
};

// The dupe history is listed twice because import and export each reach it by their own route, and
// both must refuse it.
const std::vector<OwnFile>& own_files() {
  static const std::vector<OwnFile> files = {
      {"import's record", "HOST/GENERAL.MSG.ONDRIX-IN", import_run},
      {"export's record", "HOST/GENERAL.MSG.ONDRIX-OUT", export_run},
      {"dupe history, import", "STATE/" + exchange::DupeHistory::file_name("GENERAL"), import_run},
      {"dupe history, export", "STATE/" + exchange::DupeHistory::file_name("GENERAL"), export_run},
      {"MSGID serials", "STATE/" + std::string(exchange::MsgidSerials::kFileName), export_run},
      {"log", "ondrix.log", log_run},
  };
  return files;
}

// Runs six uses against four kinds of plant, 24 combinations, each on a fresh board so that
// nothing left by one can affect the next.
TEST(OwnFiles, ALinkOrFifoInPlaceOfOneIsRefusedAndWhatItLeadsToKept) {
  const std::string kept = "precious, not ours\n";
  struct Plant {
    const char* name;
    // Returns void because the FIFO case uses ASSERT_EQ, which compiles only in a function
    // returning void.
    std::function<void(const std::string& path, const std::string& target)> make;
    // Text the message must contain; it also selects the extra check on the planted file at the
    // end of the loop.
    const char* says;
  };
  const Plant plants[] = {
      {"symbolic link", [](const std::string& p, const std::string& t) { std::filesystem::create_symlink(t, p); },
       "symbolic link"},
      {"dangling symbolic link",
       [](const std::string& p, const std::string& t) { std::filesystem::create_symlink(t + ".none", p); },
       "symbolic link"},
      {"hard link", [](const std::string& p, const std::string& t) { std::filesystem::create_hard_link(t, p); },
       "hard links"},
      {"FIFO", [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "FIFO"},
  };
  for (const OwnFile& file : own_files()) {
    for (const Plant& plant : plants) {
      SCOPED_TRACE(std::string(file.name) + ", " + plant.name);
      Board b;
      fill(b);
      const std::string path = b.dir / file.relative;
      const std::string target = b.dir / "OTHER/target";
      // Must exist before the plant is made, since a hard link needs an existing file to name.
      b.dir.write("OTHER/target", kept);
      plant.make(path, target);
      const std::string said = file.use(b);
      EXPECT_NE(said.find(path), std::string::npos) << said;
      EXPECT_NE(said.find(plant.says), std::string::npos) << said;
      // A hard link shares its data with the target, so a write through either name would show up
      // here.
      EXPECT_EQ(testing::read_bytes(target), testing::bytes_of(kept));
      EXPECT_FALSE(std::filesystem::exists(target + ".none")) << "created through a dangling link";
      struct stat st {};
      // lstat looks at the planted entry itself; stat would follow a symbolic link and fail on the
      // dangling one.
      ASSERT_EQ(::lstat(path.c_str(), &st), 0) << "what was planted is gone";
      if (std::string(plant.says) == "FIFO") {
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
      }
      if (std::string(plant.says) == "hard links") {
        // The target and the planted name. A count of 1 would mean that the path now names some
        // other file, even though lstat found one there.
        EXPECT_EQ(st.st_nlink, 2u);
      }
    }
  }
}

TEST(OwnFiles, AFileLongerThanItsKindCanBeIsRefusedUnreadWithMemoryFlat) {
  struct Oversized {
    const char* name;
    std::string relative;
    std::function<std::string(Board&)> use;
    const char* says;
  };
  const Oversized cases[] = {
      {"settings", "ondrix.toml",
       [](Board& b) {
         const Result<config::SettingsFile> loaded = config::load_settings(b.dir / "ondrix.toml");
         return loaded ? std::string() : loaded.error();
       },
       "more than a settings file can be"},
      {"MSGID serials", "STATE/ondrix.msgid", export_run, "more than a state file can be"},
      {"dupe history", "STATE/" + exchange::DupeHistory::file_name("GENERAL"), import_run,
       "more than a dupe history can be"},
      {"import's record", "HOST/GENERAL.MSG.ONDRIX-IN", import_run, "more than an intent record can be"},
      {"export's record", "HOST/GENERAL.MSG.ONDRIX-OUT", export_run, "more than an intent record can be"},
  };
  // 6 * 2^30 = 6442450944 bytes, beyond what 32 bits can hold, so a size cut to 32 bits would read
  // as 2 GiB.
  constexpr std::uintmax_t kHuge = 6ull << 30;  // sparse: costs nothing
  for (const Oversized& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    fill(b);
    const std::string path = b.dir / c.relative;
    // resize_file needs an existing file; growing an empty one leaves a hole instead of written
    // data.
    b.dir.write(c.relative, "");
    std::filesystem::resize_file(path, kHuge);
    std::string said;
    {
      // 64 * 2^20 = 67108864 bytes, 1/96 of the file's length. The limit covers the run alone: it
      // ends with this block, before the checks build their messages.
      testing::RefusedAllocations flat(64u << 20);
      said = c.use(b);
    }
    EXPECT_NE(said.find(path), std::string::npos) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    // An unchanged length rules out both truncating the file and appending to it.
    EXPECT_EQ(std::filesystem::file_size(path), kHuge) << "cut or rewritten";
  }
}

}  // namespace
}  // namespace ondrix::reliability
