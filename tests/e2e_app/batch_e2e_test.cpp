// ondrix with its output to pipes, as cron and event scripts run it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "board.h"

namespace ondrix::e2e {
namespace {

// Standard output is compared whole, so the order is fixed too: every forum's IN line comes before
// the first OUT line. The lower-case "both" also shows that command words need not be capitals.
TEST(Batch, OnePlainLinePerForumAndExitCodeZero) {
  Board board;
  board.write_config();
  board.write_forums(2);
  PipedRun run = run_piped(board, {"both"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "IN  F01: 0 imported, 0 failed\n"
            "IN  F02: 0 imported, 0 failed\n"
            "OUT F01: 0 exported, 0 failed\n"
            "OUT F02: 0 exported, 0 failed\n");
  EXPECT_EQ(run.err, "");
  // Board::env() names a colour terminal in TERM, so escape sequences have to stay out because the
  // output is a pipe, not because the terminal type is plain.
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
}

// Each row picks which board files exist and what the run must give. The two texts are checked
// differently: `err` must equal all of standard error, while a non-empty `out` need only occur
// somewhere in standard output.
TEST(Batch, ExitCodesAndMessagesWithoutATerminal) {
  struct Case {
    const char* name;
    bool cfg;
    bool dat;
    std::vector<std::string> args;
    int exit_code;
    std::string err;      // expected in standard error
    std::string out;      // expected in standard output
  };
  // Shared by the rows without ONDRIX.DAT. It is also the whole message when both files are
  // missing, so Neither gives code 2 and not the 1 of NoConfig.
  const std::string no_dat =
      "ondrix: ERROR : Cant't find ONDRIX.DAT.   Aborting...\n"
      "ondrix: for a new board, make an empty one (: > ONDRIX.DAT) and run ondrix SET\n";
  const std::string help = "         BOTH           Makes Quillbox execute an IN and an OUT.\n";
  // An unknown word is not a failure by itself: with a board it gives code 0, the complaint on
  // standard error and the help on standard output. Without a board the complaint comes first,
  // then `no_dat`, with code 2. In UnknownWordEscaped the byte 0x1B comes back as the four
  // characters \x1B, while the printable [2J passes unchanged.
  const Case cases[] = {
      {"NoConfig", false, true, {"IN"}, 1, "ondrix: ERROR : Cant't find ONDRIX.CFG.   Aborting...\n", ""},
      {"NoForumFile", true, false, {"OUT"}, 2, no_dat, ""},
      {"Neither", false, false, {}, 2, no_dat, ""},
      {"SetNeedsATerminal", true, true, {"set"}, 5, "ondrix: SET needs a terminal\n", ""},
      {"UnknownWordPrintsHelp", true, true, {"BOHT"}, 0, "ondrix: unknown command word \"BOHT\"\n", help},
      {"UnknownWordEscaped", true, true, {"IN\x1b[2J\xc3\xa9"}, 0, "ondrix: unknown command word \"IN\\x1B[2J\\xC3\\xA9\"\n",
       help},
      {"UnknownWordWithoutABoard", false, false, {"BOHT"}, 2, "ondrix: unknown command word \"BOHT\"\n" + no_dat, ""},
      {"NoWordPrintsHelp", true, true, {}, 0, "", help},
      // The help needs no board, as --version.
      {"LongHelpOption", false, false, {"--help"}, 0, "", help},
      {"ShortHelpOption", false, false, {"-h"}, 0, "", help},
  };
  for (const Case& c : cases) {
    // A new board for each row, so that files from an earlier row cannot satisfy a later one.
    Board board;
    if (c.cfg) board.write_config();
    if (c.dat) board.write_forums(1);
    PipedRun run = run_piped(board, c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name << "\n" << run.err;
    if (c.err.empty())
      EXPECT_EQ(run.err, "") << c.name;
    else
      EXPECT_EQ(run.err, c.err) << c.name;
    // Empty needs its own branch: find("") succeeds at position 0 in any string, so the search
    // would accept unwanted output.
    if (c.out.empty())
      EXPECT_EQ(run.out, "") << c.name;
    else
      EXPECT_NE(run.out.find(c.out), std::string::npos) << c.name << "\n" << run.out;
  }
}

// A new board's ONDRIX.DAT is empty until SET adds forums: every run ends cleanly.
TEST(Batch, AnEmptyForumFileIsABoardWithoutForums) {
  Board board;
  board.write_config();
  // The file exists with no bytes, which must not be taken for the missing file that ends with
  // code 2.
  board.write_forum_file({});
  for (const char* word : {"IN", "OUT", "BOTH"}) {
    const PipedRun run = run_piped(board, {word});
    EXPECT_EQ(run.exit_code, 0) << word << "\n" << run.err;
    EXPECT_EQ(run.out, "") << word;
    EXPECT_EQ(run.err, "") << word;
  }
}

TEST(Batch, VersionPrintsTheProjectVersionWithoutLookingForTheBoard) {
  Board board;  // neither ONDRIX.CFG nor ONDRIX.DAT: --version must not need them
  PipedRun run = run_piped(board, {"--version"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The version is spelled out here, so raising it means changing this line as well.
  EXPECT_EQ(run.out, "ondrix 2.1.0\n");
  EXPECT_EQ(run.err, "");
}

TEST(Batch, AFailingForumGivesExitCodeFourAndTheOthersStillRun) {
  Board board;
  board.write_config();
  board.write_forums(3);
  // Forum 2's FidoNet directory is gone; forums 1 and 3 still run.
  std::filesystem::remove(board / "FIDO/F02");
  PipedRun run = run_piped(board, {"IN"});
  EXPECT_EQ(run.exit_code, 4) << run.out << run.err;
  EXPECT_NE(run.out.find("IN  F01: 0 imported, 0 failed\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("IN  F02: 0 imported, 1 failed\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("IN  F03: 0 imported, 0 failed\n"), std::string::npos) << run.out;
  // Only the start of the message is pinned; the reason after the forum name may vary.
  EXPECT_NE(run.err.find("ondrix: Forum F02: "), std::string::npos) << run.err;
}

TEST(Batch, AReaderThatGoesAwayDoesNotStopTheRun) {
  Board board;
  board.write_config();
  board.write_forums(3);
  // Nobody can read this run's output, so the proof has to be on disk: a message waiting in the
  // last forum shows whether the run got that far.
  std::filesystem::copy_file(std::string(ONDRIX_SOURCE) + "/examples/demo/FIDO/SYSOP/2.MSG", board / "FIDO/F03/2.MSG");
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process; the run
  // must outlast that.
  PipedRun run = run_piped(board, {"IN"}, true);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // ASSERT, not EXPECT, because file_size throws when the file does not exist.
  ASSERT_TRUE(std::filesystem::exists(board / "QBOX/F03")) << "the last forum was not reached";
  // An empty base is its 128-byte header alone, so a larger file holds message data.
  EXPECT_GT(std::filesystem::file_size(board / "QBOX/F03"), 128u) << "the last forum's message was not stored";
}

// Same exit code as a missing ONDRIX.DAT, so the "read" wording of the message tells the two
// apart. The mode is cleared after write_forums, which sets it to 0666.
TEST(Batch, ForumFileFoundButUnreadableStopsWithCodeTwo) {
  Board board;
  board.write_config();
  board.write_forums(1);
  // Under root the program runs as an unprivileged user, so mode 0 holds.
  ASSERT_EQ(::chmod((board / "ONDRIX.DAT").c_str(), 0), 0);
  PipedRun run = run_piped(board, {"IN"});
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_NE(run.err.find("ondrix: ERROR : Cant't read ONDRIX.DAT.   Aborting...\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("ONDRIX.DAT"), std::string::npos);
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace ondrix::e2e
