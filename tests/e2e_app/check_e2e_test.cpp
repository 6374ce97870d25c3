// ondrix CHECK on whole boards: what it names, its exit code, and that it
// leaves every file as it found it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "board.h"
#include "config/forum_record.h"
#include "runstate/intent_record.h"
#include "testing/exchange_run.h"
#include "testing/forum_file_bytes.h"
#include "testing/json_value.h"

namespace ondrix::e2e {
namespace {

using exchange::test::append;
using exchange::test::base_block;
using exchange::test::Bytes;
using exchange::test::fido_msg;
using exchange::test::host_message;
using exchange::test::index_of;

// Every name under `root` with its kind, size, modification time and (for
// files up to 16 MiB) its bytes: what CHECK must leave exactly as it was.
std::map<std::string, std::string> tree_of(const std::string& root) {
  // Keys are paths relative to the root, and a std::map compares key by key, so an added, removed
  // or renamed file shows up in the comparison as much as a changed one.
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    // lstat describes a symbolic link itself instead of its target. An entry that cannot be
    // examined is left out of the map.
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    std::ostringstream facts;
    facts << (st.st_mode & S_IFMT) << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec
          << ' ' << (st.st_mode & 07777);
    // Only regular files are opened: opening a FIFO for reading would block with no writer, and
    // one case lays a FIFO. The size limit keeps the sparse 2 GiB base from being read into
    // memory; for it, size and times must suffice.
    if (S_ISREG(st.st_mode) && st.st_size <= (16 << 20)) {
      std::ifstream in(entry.path(), std::ios::binary);
      facts << ' ' << std::string(std::istreambuf_iterator<char>(in), {});
    }
    out[entry.path().string().substr(root.size())] = facts.str();
  }
  return out;
}

// A file the unprivileged run may read and write.
void put_file(const Board& board, const std::string& relative, const Bytes& bytes) {
  const std::string path = board / relative;
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the mode is changed. The chmod is needed because the umask may have narrowed the mode at
  // creation.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  ::chmod(path.c_str(), 0666);
}

// A stored message that ends with its NUL, as a tosser leaves it.
Bytes finished_msg(std::string_view subject, std::uint16_t attributes = 0) {
  Bytes m = fido_msg("Sender", "All", subject, "some text\r", attributes);
  m.push_back(0);
  return m;
}

// A base counting messages 1 and 2 (blocks 1-2 and 3-4, ending at 640).
Bytes two_messages(bool second_flagged = false) {
  Bytes two = base_block(2, 1, 2);
  append(two, host_message(1, "A", "OLD1", "first", false));
  // The flag on the second message is what makes it wait for export; the JSON test relies on
  // exactly one such message.
  append(two, host_message(2, "A", "OLD2", "second", second_flagged));
  return two;
}

// A base past the 2^24 blocks the index can hold: a sparse file of 2 GiB
// whose one counted message lies at its end.
void put_full_base(const Board& board) {
  // Works out as 2147451008, which is byte offset 16776961 * 128. Adding the last message's 32768
  // bytes gives 2^31 + 128, so the next message would start at block 16777218, counting from 1.
  constexpr std::uint64_t kLast = 128 + 65535ull * 32768;  // 256-block messages of zeros before it
  Bytes header = host_message(1, "A", "LAST", "", false);
  header.resize(128);
  // The block count is a single byte here, so 256 wraps to 0.
  header[9] = 0;  // 256 blocks: to 2^31 + 128
  const std::string path = board / "QBOX/F01";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  // A failed ASSERT returns from this helper only; the calling test goes on, with the failure
  // recorded.
  ASSERT_GE(fd, 0);
  const Bytes top = base_block(1, 1, 1);
  ASSERT_EQ(::pwrite(fd, top.data(), top.size(), 0), 128);
  ASSERT_EQ(::pwrite(fd, header.data(), header.size(), static_cast<off_t>(kLast)), 128);
  // The header was written at kLast, so the file ends 128 bytes behind it. Extending it supplies
  // the other 255 blocks as a hole that reads as zeros and takes no disk space.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kLast + 32768)), 0);
  ::close(fd);
  // Index records hold block numbers counted from 1, hence the + 1: the record here is 16776962.
  put_file(board, "QBOX/F01.NDX", index_of({static_cast<int>(kLast / 128 + 1)}));
}

// Each case lays one kind of damage on a fresh board and runs CHECK, which must name it, exit with
// 4 and change nothing. Where IN is expected to mend the damage, an IN follows and a second CHECK
// must exit with 0.
TEST(Check, NamesEachDamageExitsFourAndLeavesTheTreeAsItWas) {
  Bytes whole_orphan = two_messages();
  append(whole_orphan, host_message(3, "K", "ORPHAN", "stored, never counted", false));
  Bytes torn_orphan = two_messages();
  Bytes torn = host_message(3, "K", "ORPHAN", std::string(400, 't'), false);
  // Leaves the whole 128-byte header but only 172 bytes behind it, too few for the 400 characters
  // of text.
  torn.resize(300);
  append(torn_orphan, torn);
  // Five records of 4 bytes and 3 stray bytes make 23. Behind a count of 2 that leaves 23 - 8 = 15
  // bytes, and behind a count of 0 all 23, the figures expected below.
  Bytes junk_behind_count = index_of({2, 4, 8, 40, 2});
  append(junk_behind_count, Bytes{0x81, 0, 7});
  Bytes new_base_orphan = base_block(0, 0, 0);
  append(new_base_orphan, host_message(1, "K", "ORPHAN", "first run killed before block 0", false));
  exchange::ImportIntent killed;
  // 640 is where the two counted messages end, so the batch begins right behind them and its one
  // message would be number 3.
  killed.committed_end = killed.first_offset = 640;
  killed.first_number = killed.last_number = 3;
  killed.files.push_back({2, {}});

  struct Case {
    const char* name;
    std::function<void(const Board&)> lay;
    std::vector<std::string> named;  // each in standard output
    bool mended_by_in;               // an IN leaves the forum sound
  };
  // Without an index value no F01.NDX is written at all, which differs from writing an empty one.
  // The inner lambda copies both arguments because it runs long after this call has returned.
  const auto base = [](Bytes host, std::optional<Bytes> index) {
    return [host, index](const Board& b) {
      put_file(b, "QBOX/F01", host);
      if (index) put_file(b, "QBOX/F01.NDX", *index);
    };
  };
  // Messages 1 and 2 start at bytes 128 and 384, so their right index records are 2 and 4; an
  // orphan at byte 640 would have record 6.
  const std::vector<Case> cases = {
      {"base without its index", base(two_messages(), std::nullopt),
       {"QBOX/F01.NDX held 0 of 2 records; 2 rebuilt from the message headers by the next IN"}, true},
      {"index shorter than the base", base(two_messages(), index_of({2})),
       {"held 1 of 2 records; 1 rebuilt from the message headers"}, true},
      {"base and a whole orphan", base(whole_orphan, index_of({2, 4})),
       {"QBOX/F01 holds 256 bytes behind its last counted message (offset 640): 1 whole message never counted"},
       true},
      {"base and a torn orphan", base(torn_orphan, index_of({2, 4})),
       {"holds 300 bytes behind its last counted message (offset 640): a torn message; the next IN cuts them off"},
       true},
      {"orphan with its index record", base(whole_orphan, index_of({2, 4, 6})),
       {"1 whole message never counted", "holds 4 bytes of records behind the count of 2"}, true},
      {"new base with an orphan, no index", base(new_base_orphan, std::nullopt),
       {"(offset 128): 1 whole message never counted"}, true},
      {"index with junk behind the count", base(two_messages(), junk_behind_count),
       {"holds 15 bytes of records behind the count of 2"}, true},
      {"new base, index with junk", base(base_block(0, 0, 0), junk_behind_count),
       {"holds 23 bytes of records behind the count of 0"}, true},
      {"index record leading elsewhere", base(two_messages(), index_of({2, 2})),
       {"holds 1 record that leads to no header holding its number"}, false},
      {"base past the block limit", put_full_base,
       {"the next message would start at block 16777218 of", "past 16777216, which the index cannot hold exactly"},
       false},
      {"a FIFO in the FidoNet directory",
       [](const Board& b) {
         // A good message beside the FIFO, so that the directory also holds something ordinary to
         // look at.
         put_file(b, "FIDO/F01/3.msg", finished_msg("FINE"));
         ASSERT_EQ(::mkfifo((b / "FIDO/F01/2.msg").c_str(), 0666), 0);
       },
       {"FIDO/F01/2.msg is no regular file; left alone"}, false},
      {"a killed import's record",
       [&](const Board& b) {
         // Base and index agree here, which leaves the import record as the only damage to report.
         put_file(b, "QBOX/F01", two_messages());
         put_file(b, "QBOX/F01.NDX", index_of({2, 4}));
         put_file(b, "QBOX/F01.ONDRIX-IN", killed.encode());
       },
       {"a killed IN left", "F01.ONDRIX-IN: its batch of 1 file was never counted; the next IN cuts it off"}, true},
      {"a settings section for no forum",
       [](const Board& b) { put_file(b, "ondrix.toml", testing::bytes_of("[forum.NOPE]\n")); },
       {"ondrix.toml:1: [forum.NOPE] names no forum in ONDRIX.DAT", "CHECK F01: sound"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.write_config();
    board.write_forums(1);
    c.lay(board);
    // Taken after the damage is laid and before CHECK runs, so any difference found later comes
    // from the run.
    const auto before = tree_of(board.path());
    const PipedRun run = run_piped(board, {"check"});
    EXPECT_EQ(run.exit_code, 4) << run.out << run.err;
    for (const std::string& n : c.named) EXPECT_NE(run.out.find(n), std::string::npos) << n << "\n" << run.out;
    EXPECT_EQ(tree_of(board.path()), before);
    if (!c.mended_by_in) continue;
    // The exit code of IN is not looked at; the CHECK after it is the proof that the forum was
    // mended.
    run_piped(board, {"in"});
    const PipedRun again = run_piped(board, {"check"});
    EXPECT_EQ(again.exit_code, 0) << again.out;
  }
}

std::uint64_t count_in(const std::string& line, const std::string& what) {
  std::smatch m;
  // Without a match the result is the largest 64-bit value, so a missing phrase cannot pass for a
  // count of 0. The phrase goes into the regular expression unescaped, so it must hold no special
  // characters.
  if (!std::regex_search(line, m, std::regex("(\\d+) " + what))) return ~0ull;
  return std::stoull(m[1]);
}

// Compares the counts CHECK gives in JSON with what a real IN and then OUT report on the same
// board. The JSON must be taken first, since both runs change the board.
TEST(Check, ACleanBoardIsSoundAndItsJsonCountsWhatTheRunsThenDo) {
  Board board;
  board.write_config();
  // A name with a quote and a code page 437 letter (0x90, É) tests the escaping.
  config::ForumRecord r;
  r.set_area_name("F\x90\"1");
  r.set_msg_file_name("F01");
  r.set_host_path("C:\\QBOX\\");
  r.set_fido_path("C:\\FIDO\\F01\\");
  r.set_origin_line("Test board");
  r.set_orig_net(250);
  r.set_orig_node(1);
  board.write_forum_file(testing::forum_file_bytes({r}));
  std::filesystem::create_directory(board / "FIDO/F01");
  ::chmod((board / "FIDO/F01").c_str(), 0777);
  put_file(board, "QBOX/F01", two_messages(true));
  put_file(board, "QBOX/F01.NDX", index_of({2, 4}));
  Bytes highwater = finished_msg("HIGHWATER");
  // Puts 40 in the high-water message, so the next export must be number 41 although the highest
  // file present is 5.msg.
  exchange::test::put_u16(highwater, 184, 40);
  put_file(board, "FIDO/F01/1.msg", highwater);
  put_file(board, "FIDO/F01/2.msg", finished_msg("NEW2"));
  put_file(board, "FIDO/F01/3.msg", finished_msg("NEW3"));
  // Waits with 2.msg and 3.msg, which makes three, but its private attribute keeps it from being
  // imported: two to import, one left.
  put_file(board, "FIDO/F01/5.msg", finished_msg("PRIVATE", 0x0001));

  const auto before = tree_of(board.path());
  const PipedRun text = run_piped(board, {"CHECK"});
  EXPECT_EQ(text.exit_code, 0) << text.out << text.err;
  EXPECT_NE(text.out.find("CHECK F\xc3\x89\"1: sound"), std::string::npos) << text.out;
  // The command word is written in another case in each run here, so these calls also show that
  // case does not matter.
  const PipedRun json = run_piped(board, {"Check", "--json"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(tree_of(board.path()), before);

  std::vector<testing::Json> lines;
  std::istringstream in(json.out);
  for (std::string line; std::getline(in, line);) {
    try {
      // Each line must be a complete JSON value by itself. A line that fails to parse is reported
      // and skipped, so the remaining ones are still read.
      lines.push_back(testing::JsonReader::parse(line));
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << ": " << line;
    }
  }
  // Must be fatal, because the code below indexes both lines: first the one for the board, whose
  // forum is null, then the one for the forum.
  ASSERT_EQ(lines.size(), 2u) << json.out;
  EXPECT_TRUE(lines[0]["forum"].is_null());
  EXPECT_EQ(lines[0]["board"]["forums"].number, 1);
  const testing::Json& forum = lines[1];
  EXPECT_EQ(forum["forum"].string, "F\xc3\x89\"1");
  EXPECT_TRUE(forum["sound"].boolean);
  EXPECT_EQ(forum["base"]["high"].number, 2);
  EXPECT_EQ(forum["base"]["records_right"].number, 2);
  EXPECT_EQ(forum["fido"]["waiting"].number, 3);
  EXPECT_EQ(forum["fido"]["next_export"].number, 41);

  const PipedRun imported = run_piped(board, {"IN"});
  EXPECT_EQ(count_in(imported.out, "imported"), forum["fido"]["to_import"].number) << imported.out;
  EXPECT_EQ(count_in(imported.out, "left"), forum["fido"]["left"].number) << imported.out;
  const PipedRun exported = run_piped(board, {"OUT"});
  // Still one after the IN: the two messages just imported do not add to what is exported.
  EXPECT_EQ(count_in(exported.out, "exported"), forum["base"]["export_waiting"].number) << exported.out;
  EXPECT_EQ(forum["base"]["export_waiting"].number, 1);
  EXPECT_EQ(forum["fido"]["to_import"].number, 2);
}

// An unknown key stops the run with 6 and nothing on standard output, even with --json, whereas a
// section for an unknown forum is an ordinary finding with exit code 4.
TEST(Check, ASettingsErrorOtherThanAStraySectionStillEndsWithSix) {
  Board board;
  board.write_config();
  board.write_forums(1);
  put_file(board, "ondrix.toml", testing::bytes_of("[export]\nmsgd = true\n"));
  const PipedRun run = run_piped(board, {"check", "--json"});
  EXPECT_EQ(run.exit_code, 6);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("unknown key \"msgd\""), std::string::npos) << run.err;
}

}  // namespace
}  // namespace ondrix::e2e
