/*
 * Runs start-up in temporary directories and checks the three things it leaves behind: the result
 * or error, the forum list and the page. Board supplies the directory and keeps copies of the
 * page, while SnapshotBackend records what was on show at each wait for a key. The failure tests
 * cover files that are missing or unreadable and memory that runs out, and the rest cover a normal
 * start, the key press of SET and the order of the file search.
 */
#include "app/startup.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>

#include "testing/recording_backend.h"
#include "testing/allocation_limit.h"
#include "testing/forum_file_bytes.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"

namespace ondrix::app {
namespace {

using testing::TempDir;

// Keeps the page as it was shown when start-up waited for a key.
class SnapshotBackend : public screen::MemoryBackend {
 public:
  screen::InputEvent read_event() override {
    // Overwritten at each wait, so after a resize it holds the page shown for the second wait,
    // which is the redrawn one.
    at_key = shown();
    ++waits;
    return MemoryBackend::read_event();
  }
  std::optional<screen::CellBuffer> at_key;
  int waits = 0;
};

std::vector<std::uint8_t> forum_bytes(const std::vector<std::string>& names, std::size_t extra = 0) {
  std::vector<config::ForumRecord> records;
  for (const std::string& n : names) {
    config::ForumRecord r;
    r.set_area_name(n);
    records.push_back(r);
  }
  return ondrix::testing::forum_file_bytes(records, extra, 0xAB);
}

// One start-up in its own directory. The files are written to `dir` first; run() then makes that
// the current directory for the length of the call, so a bare ONDRIX.CFG is found there.
struct Board {
  TempDir dir;
  screen::CellBuffer shown;  // what the terminal was given last
  screen::CellBuffer drawn;  // the page as start-up left it, for its next frame
  StartupResult run(std::string_view word, std::string_view path_list, SnapshotBackend& backend,
                    config::ForumLists& lists) {
    testing::ScopedCwd cwd(dir.path());
    screen::Screen screen(backend);
    config::ForumRecord current;
    StartupResult r = run_startup(screen, word, path_list, lists, current);
    // Both pages are copied because the screen is local to this call, while the tests look at them
    // afterwards.
    shown = backend.shown();
    drawn = screen.cells();
    return r;
  }
};

// Compares the text as a whole first and then the attribute of each cell, so a wrong colour is
// reported with its own row and column.
void expect_text(const screen::CellBuffer& cells, int col, int row, std::uint8_t attr, std::string_view text) {
  EXPECT_EQ(screen::row_of(cells, row, col, col + static_cast<int>(text.size()) - 1), text) << "row " << row;
  for (std::size_t i = 0; i < text.size(); ++i)
    EXPECT_EQ(cells.attr(col + static_cast<int>(i), row), attr) << "row " << row << " col " << col + static_cast<int>(i);
}

// `cfg` and `dat` say which files are created, and `state` is the exit code expected from that.
struct FailureCase {
  const char* name;
  bool cfg, dat;
  int state;
  std::string_view message;
};

class StartupFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartupFailure, MessageOnRow23BeepAndState) {
  const FailureCase& c = GetParam();
  Board board;
  if (c.cfg) board.dir.write("ONDRIX.CFG", "x\r\nSam\r\n2\r\n");
  if (c.dat) board.dir.write("ONDRIX.DAT", forum_bytes({"ONE"}));
  SnapshotBackend backend;
  config::ForumLists lists;
  StartupResult r = board.run("", "", backend, lists);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().exit_code, c.state);
  EXPECT_EQ(r.error().message, c.message);
  // The message is centred by whole division: the 45 characters of the missing-file messages start
  // at (80 - 45) / 2 = 17.
  const int col = static_cast<int>(80 - c.message.size()) / 2;
  expect_text(board.shown, col, 23, 0x0C, c.message);
  EXPECT_EQ(board.shown, board.drawn) << "a failure is shown at once: the program ends next";
  // The title image stays behind the message; no main screen is drawn.
  EXPECT_EQ(board.shown.ch(3, 1), 201);
  EXPECT_EQ(board.shown.ch(1, 24), ' ');
  EXPECT_EQ(board.shown.attr(1, 24), 0x0F);
  EXPECT_EQ(backend.tones(), (std::vector<std::pair<int, int>>{{800, 150}, {600, 100}}));
  EXPECT_EQ(backend.waits, 0);
  // A missing ONDRIX.CFG does not stop ONDRIX.DAT from being loaded.
  EXPECT_EQ(lists.count(), c.dat ? 1u : 0u);
}

// With neither file there the expected state is 2, since the failure of the forum file replaces
// the one noted for the configuration.
INSTANTIATE_TEST_SUITE_P(
    States, StartupFailure,
    ::testing::Values(FailureCase{"NoConfig", false, true, 1, kConfigMissingMessage},
                      FailureCase{"NoForumFile", true, false, 2, kForumFileMissingMessage},
                      FailureCase{"NeitherFile", false, false, 2, kForumFileMissingMessage}),
    [](const auto& p) { return std::string(p.param.name); });

// Memory running out for the forum lists ends start-up with state 3, and
// state 3 wins over a missing ONDRIX.CFG, since the forum file comes later.
TEST(StartupFailure, FailedListAppendEndsWithStateThree) {
  for (bool cfg : {true, false}) {
    Board board;
    if (cfg) board.dir.write("ONDRIX.CFG", "x\r\nSam\r\n2\r\n");
    board.dir.write("ONDRIX.DAT", forum_bytes({"ONE", "TWO", "THREE"}));
    SnapshotBackend backend;
    config::ForumLists lists;
    // The limit lives only inside this lambda, so allocation works normally again before the
    // checks and their messages run.
    StartupResult r = [&] {
      testing::RefusedAllocations refused(16 * config::ForumRecord::kSize);  // the record list cannot grow
      return board.run("IN", "", backend, lists);
    }();
    ASSERT_FALSE(r) << cfg;
    EXPECT_EQ(r.error().exit_code, kListAppendFailed) << cfg;
    EXPECT_EQ(r.error().message, "ERROR : Could not load configuration informaition.  Aborting...");
    expect_text(board.shown, 8, 23, 0x0C, r.error().message);  // 63 characters: (80 - 63) / 2
    EXPECT_EQ(backend.tones(), (std::vector<std::pair<int, int>>{{800, 150}, {600, 100}}));
    // Not even the first of the three forums may remain after a failed append.
    EXPECT_EQ(lists.count(), 0u);
  }
}

// A found file that cannot be read ends start-up with its own message, never
// as an empty configuration. Run in a child as an unprivileged user, since
// root reads any file.
TEST(StartupFailure, FoundButUnreadableFileStops) {
  struct Case {
    const char* locked;
    int state;
    std::string_view message;
  };
  for (const Case& c : {Case{"ONDRIX.DAT", 2, kForumFileUnreadableMessage},
                        Case{"ONDRIX.CFG", 1, kConfigUnreadableMessage}}) {
    Board board;
    board.dir.write("ONDRIX.CFG", "x\r\nSam\r\n2\r\n");
    board.dir.write("ONDRIX.DAT", forum_bytes({"ONE", "TWO"}));
    // The child must be able to enter the directory, or the search itself would fail and the
    // locked file would never be the cause.
    ASSERT_EQ(::chmod(board.dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((board.dir / c.locked).c_str(), 0), 0);
    const int code = ondrix::testing::run_in_child([&] {
      SnapshotBackend backend;
      config::ForumLists lists;
      StartupResult r = board.run("IN", "", backend, lists);
      const bool shown = screen::row_of(board.shown, 23, 1, 80).find(c.message) != std::string::npos;
      if (r) return 98;
      const bool ok = r.error().message == c.message && shown && !r.error().detail.empty() &&
                      backend.tones().size() == 2;
      // The exit code carries the verdict out of the child: 1 or 2 when all is as expected, 98
      // when start-up went through, and 50 more than the real code when it stopped but the
      // message, page, detail or tones were wrong. A locked ONDRIX.DAT with a wrong message thus
      // gives 52.
      return ok ? r.error().exit_code : 50 + r.error().exit_code;
    }, {.unprivileged = true});
    EXPECT_EQ(code, c.state) << c.locked;
  }
}

TEST(Startup, SuccessLoadsBothFilesAndDrawsTheMainScreen) {
  Board board;
  board.dir.write("ONDRIX.CFG", "Board\r\nSam Sysop\r\n2\r\n");
  // Two names written with an extra of 100 must still load as two forums.
  board.dir.write("ONDRIX.DAT", forum_bytes({"ONE", "TWO"}, 100));
  SnapshotBackend backend;
  config::ForumLists lists;
  StartupResult r = board.run("in", "", backend, lists);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->command_word, "IN");
  EXPECT_EQ(r->config.sysop_name, "Sam Sysop");
  EXPECT_EQ(r->config.zone, "2:");
  EXPECT_EQ(r->forum_file, "ONDRIX.DAT");
  ASSERT_EQ(lists.count(), 2u);
  EXPECT_EQ(lists.name(2), "TWO");
  EXPECT_EQ(backend.waits, 0) << "only SET waits for a key";
  EXPECT_TRUE(backend.tones().empty());

  const screen::CellBuffer& s = board.drawn;
  EXPECT_EQ(s.ch(1, 1), 178);
  EXPECT_EQ(s.attr(1, 1), 0x01);
  EXPECT_EQ(s.ch(80, 25), 178);
  EXPECT_EQ(s.ch(10, 2), 201);
  EXPECT_EQ(s.ch(70, 4), 188);
  EXPECT_EQ(s.ch(40, 2), 205);
  EXPECT_EQ(s.attr(10, 2), 0x1F);
  EXPECT_EQ(s.ch(11, 3), ' ');
  // The product name has 11 characters, so it starts at (80 - 11) / 2 = 34.
  expect_text(s, 34, 3, 0x1F, "Ondrix v2.1");
  // The shadow: two columns right and one row below, characters kept.
  EXPECT_EQ(s.ch(72, 5), 178);
  // The box covers columns 10 to 70 and rows 2 to 4, which puts its shadow in columns 71 and 72
  // and on row 5. Column 73 and row 6 must keep the background attribute.
  EXPECT_EQ(s.attr(72, 5), 0x08);
  EXPECT_EQ(s.attr(71, 3), 0x08);
  EXPECT_EQ(s.attr(73, 3), 0x01);
  EXPECT_EQ(s.attr(10, 6), 0x01);
}

TEST(Startup, SetWaitsForOneKeyWithThePromptShown) {
  for (const char* word : {"SET", "set", "SeT"}) {
    Board board;
    // The third line is left out here, which must load as an empty zone and not as a failure.
    board.dir.write("ONDRIX.CFG", "Board\r\nSam\r\n");
    // An empty forum file is a valid one with no forums, which is how a new board starts.
    board.dir.write("ONDRIX.DAT", std::string());
    SnapshotBackend backend;
    // Of the three events the resize only redraws the page, 'x' ends the wait, and 'y' must stay
    // queued for whoever reads next.
    backend.push(screen::Key::Resize);
    backend.push(screen::InputEvent::character('x'));
    backend.push(screen::InputEvent::character('y'));
    config::ForumLists lists;
    StartupResult r = board.run(word, "", backend, lists);
    ASSERT_TRUE(r) << word;
    EXPECT_EQ(r->command_word, "SET");
    EXPECT_EQ(r->config.zone, "");
    EXPECT_EQ(lists.count(), 0u);
    EXPECT_EQ(backend.pending(), 1u) << word << ": exactly one key is taken (a resize is no key)";
    ASSERT_TRUE(backend.at_key.has_value());
    expect_text(*backend.at_key, 26, 23, 0x0D, "Press any key to continue...");
    EXPECT_EQ(backend.at_key->ch(3, 1), 201) << "the title image is behind the prompt";
    EXPECT_EQ(board.drawn.ch(34, 3), 'O') << "the main screen follows the key";
  }
}

TEST(Startup, FilesAreSearchedInTheCurrentDirectoryThenAlongThePath) {
  struct Case {
    const char* name;
    bool in_cwd, in_first, in_second;
    const char* sysop;  // whose ONDRIX.CFG wins
  };
  const Case cases[] = {
      {"CurrentDirectoryFirst", true, true, true, "cwd"},
      {"FirstPathEntry", false, true, true, "first"},
      {"LaterPathEntry", false, false, true, "second"},
  };
  for (const Case& c : cases) {
    Board board;
    board.dir.mkdir("one");
    board.dir.mkdir("two");
    // A directory whose name merely begins like the file must not be taken for it; in the last
    // case it is all that this path entry holds.
    board.dir.mkdir("one/ONDRIX.CFG.d");
    if (c.in_cwd) board.dir.write("ONDRIX.CFG", "\r\ncwd\r\n");
    // Written in lower case, so the second case also shows that the search ignores the case of a
    // file name.
    if (c.in_first) board.dir.write("one/ondrix.cfg", "\r\nfirst\r\n");
    if (c.in_second) board.dir.write("two/ONDRIX.CFG", "\r\nsecond\r\n");
    // The forum file lies only in the last directory, so each file must be searched for by itself
    // and not where the other was found.
    board.dir.write("two/ONDRIX.DAT", forum_bytes({"A"}));
    SnapshotBackend backend;
    config::ForumLists lists;
    // The list begins with a directory that does not exist, which must be passed over, and ends
    // with one written with a slash, which must not be doubled in the path found.
    const std::string path_list = (board.dir / "missing") + ":" + (board.dir / "one") + ":" + (board.dir / "two/");
    StartupResult r = board.run("OUT", path_list, backend, lists);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->config.sysop_name, c.sysop) << c.name;
    EXPECT_EQ(r->forum_file, board.dir / "two/ONDRIX.DAT") << c.name;
  }
}

}  // namespace
}  // namespace ondrix::app
