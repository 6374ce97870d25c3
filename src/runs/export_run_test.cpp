/*
 * Builds small boards of a host message base and a FidoNet directory, runs the export on them and
 * compares the bytes left on both sides. Most tests go through `export_out`, one forum at a time;
 * the `ExportPass` tests add several forums and collect the tallies once `end_all` has returned. A
 * `RecordingProgress` keeps what the export reported, so a test can check files, flags and calls
 * together. Host messages are found by walking the chain of headers, with the export flag at byte
 * 121 of each. The later tests cover failed writes, locked bases, kills at varying moments and a
 * board writing during the export.
 */
#include "runs/export_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "fido/fido_header.h"
#include "runstate/dupe_history.h"
#include "runstate/msgid_serials.h"
#include "testing/exchange_run.h"
#include "testing/recording_file_observer.h"
#include "fido/message_identity.h"
#include "testing/fixed_bytes.h"

namespace ondrix::exchange {
namespace {

using namespace test;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::string_literals;

// The caller must keep `at + n` within `v`, as nothing here checks it. The casts are there because
// iterator arithmetic takes a signed distance.
Bytes slice_of(const Bytes& v, std::size_t at, std::size_t n) {
  return Bytes(v.begin() + static_cast<std::ptrdiff_t>(at), v.begin() + static_cast<std::ptrdiff_t>(at + n));
}

ForumTally export_out(Board& b, RecordingProgress& p) { return export_forum(b.forum, b.settings, p); }

// Ends the text of an export that signs with the address from the board's configuration. It starts
// with a carriage return, so the tear line stands on a line of its own even after text padded with
// spaces. Tests with another address or no zone spell out their own.
const std::string kTrailer = "\r--- Ondrix v2.1\r * Origin: My Board (2:250/17)\rSEEN-BY: 250/17";

// Sorted because a directory is listed in no particular order. The order is that of text, not of
// numbers: "10.msg" would come before "2.msg".
std::vector<std::string> fido_names(const Board& b) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(b.dir / "FIDO")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Five messages, of which `flagged` wait for export.
Bytes five_messages(std::set<int> flagged) {
  // Numbers run from 1 to 5, so message n is at index n - 1 in the chain that `walk_chain` gives.
  Bytes host = base_block(5, 1, 5, 0x11);
  for (int n = 1; n <= 5; ++n) {
    // Message 2 carries the byte 0xE3, which the export turns into a carriage return. Its 11
    // characters fill one block of 128 with 117 spaces. The others have 130 * n characters:
    // message 4 has 520 times 'e', and 120 spaces bring it to five blocks, 640 bytes. The expected
    // texts below rest on these sums.
    const std::string text = n == 2 ? "Hello\xE3World" : std::string(static_cast<std::size_t>(130 * n), static_cast<char>('a' + n));
    append(host, host_message(n, n == 4 ? "SYSOP" : "FRED BLOGGS", "RE: MESSAGE " + std::to_string(n), text,
                              flagged.count(n) != 0));
  }
  return host;
}

// The text starts after the 190 bytes of the header. A file too short to hold a header gives an
// empty string, so a comparison fails instead of reading past the end.
std::string text_of_file(const Board& b, const std::string& name) {
  const Bytes f = testing::read_bytes(b.fido(name));
  return f.size() < 190 ? "" : std::string(f.begin() + 190, f.end());
}

// The settings name an address for GENERAL, which must win over the configured 2:250/17 in both
// the MSGID and the origin line.
TEST(ExportRun, KludgesGoFirstInTheirOrderAndAPointSignsWithItsWholeAddress) {
  Board b;
  b.dir.write("HOST/GENERAL.MSG", five_messages({2, 4}));
  b.settings.msgid = b.settings.chrs = b.settings.tzutc = true;
  b.settings.dupes = true;
  b.settings.state_dir = b.dir.path();
  b.settings.forum_address["GENERAL"] = *config::FidoAddress::parse("21:1/100.17");
  // The serial file holds decimal text while the MSGID shows hexadecimal. With the clock fixed at
  // the same value, the first message takes 65f3a100 and the second the next one up, so both lines
  // can be foretold.
  b.dir.write("ondrix.msgid", std::to_string(0x65f3a100) + "\n");
  b.settings.serials = std::make_shared<MsgidSerials>(b.dir / "ondrix.msgid", [] { return std::time_t{0x65f3a100}; });
  // EST5 lies five hours behind UTC, hence -0500 below. The C library may keep the zone it read
  // earlier, so a change of TZ needs a `tzset` before the run.
  testing::ScopedEnv tz("TZ", "EST5");
  ::tzset();
  RecordingProgress p;
  EXPECT_EQ(export_out(b, p).exported, 2u);
  ::tzset();
  // The origin line keeps zone and point, while SEEN-BY has only net and node: 21:1/100.17 becomes
  // 1/100.
  const std::string trailer = "\r--- Ondrix v2.1\r * Origin: My Board (21:1/100.17)\rSEEN-BY: 1/100";
  // The literal is split before CHRS because C is a hexadecimal digit: in one piece, "\x01C" would
  // be read as the single byte 0x1C. M and T are no such digits, so the other kludges need no
  // split.
  EXPECT_EQ(text_of_file(b, "2.msg"), "\x01MSGID: 21:1/100.17 65f3a100\r\x01" "CHRS: CP437 2\r\x01TZUTC: -0500\r"
                                     "Hello\rWorld" + std::string(117, ' ') + trailer);
  EXPECT_EQ(text_of_file(b, "3.msg"), "\x01MSGID: 21:1/100.17 65f3a101\r\x01" "CHRS: CP437 2\r\x01TZUTC: -0500\r" +
                                         std::string(520, 'e') + std::string(120, ' ') + trailer);
  // Both enter the forum's history, to be known when they come back.
  const DupeHistory history(b.dir.path(), "GENERAL", 10);
  EXPECT_EQ(history.size(), 2u);
  // The identity is made from address and serial alone, without the kludge's name in front.
  EXPECT_TRUE(history.contains(msgid_identity("21:1/100.17 65f3a100")));
  EXPECT_TRUE(history.contains(msgid_identity("21:1/100.17 65f3a101")));
}

TEST(ExportRun, EachKludgeAloneAndTheCfgAddressWithoutASettingsAddress) {
  const struct {
    bool msgid, chrs, tzutc;
    std::string kludges;
  } cases[] = {
      {true, false, false, "\x01MSGID: 2:250/17 00000400\r"},
      {false, true, false, "\x01" "CHRS: CP437 2\r"},
      {false, false, true, "\x01TZUTC: 0100\r"},
      {false, false, false, ""},
  };
  // Each case gets a fresh board, so the exported file is 2.msg every time and the serial starts
  // again from 1024.
  for (const auto& c : cases) {
    Board b;
    b.dir.write("HOST/GENERAL.MSG", five_messages({2}));
    b.settings.msgid = c.msgid;
    b.settings.chrs = c.chrs;
    b.settings.tzutc = c.tzutc;
    // 1024 is 0x400, written as eight digits with leading zeros: 00000400.
    b.dir.write("ondrix.msgid", "1024\n");
    b.settings.serials = std::make_shared<MsgidSerials>(b.dir / "ondrix.msgid", [] { return std::time_t{1024}; });
    // TZ counts hours west of UTC, so CET-1 is one hour ahead. The kludge then reads 0100, with no
    // plus sign.
    testing::ScopedEnv tz("TZ", "CET-1");
    ::tzset();
    RecordingProgress p;
    EXPECT_EQ(export_out(b, p).exported, 1u);
    EXPECT_EQ(text_of_file(b, "2.msg"), c.kludges + "Hello\rWorld" + std::string(117, ' ') + kTrailer) << c.kludges;
  }
  ::tzset();
}

TEST(ExportRun, WritesEachFlaggedMessageOnceAndClearsOnlyItsFlag) {
  Board b;
  const Bytes before = five_messages({2, 4});
  b.dir.write("HOST/GENERAL.MSG", before);
  RecordingProgress p;
  const ForumTally t = export_out(b, p);
  EXPECT_EQ(t.exported, 2u);
  EXPECT_EQ(t.failed, 0u);
  EXPECT_THAT(p.exports, ElementsAre(2u, 3u));
  // In an empty directory numbering starts at 2; 1.msg is the file whose header can hold a
  // highwater mark.
  EXPECT_THAT(fido_names(b), ElementsAre("2.msg", "3.msg"));

  Bytes expected = before;
  const auto chain = walk_chain(before);
  // The two flag bytes are the only difference allowed: the whole base is compared, so a stray
  // write anywhere else in it fails the test.
  expected[chain[1].offset + 121] = ' ';
  expected[chain[3].offset + 121] = ' ';
  EXPECT_EQ(b.host(), expected);

  const Bytes two = testing::read_bytes(b.fido("2.msg"));
  ASSERT_GT(two.size(), 190u);
  const FidoHeader h2 = testing::from_bytes<FidoHeader>(two);
  EXPECT_EQ(h2.from_name(), "Fred Bloggs");
  EXPECT_EQ(h2.subject(), "Re: Message 2");
  EXPECT_EQ(h2.attributes() & FidoHeader::kAttrLocal, FidoHeader::kAttrLocal);
  // The length is given because the date field is 19 characters and a closing zero byte; a plain
  // literal would stop before the zero.
  EXPECT_EQ(std::string(two.begin() + 144, two.begin() + 164), std::string("04 Jul 92  13:05:00\0", 20));
  EXPECT_EQ(std::string(two.begin() + 190, two.end()), "Hello\rWorld" + std::string(117, ' ') + kTrailer);
  const Bytes three = testing::read_bytes(b.fido("3.msg"));
  // Message 4 was written by SYSOP, and the file carries the sysop's real name instead. The scan
  // further down still shows "Sysop".
  EXPECT_EQ(testing::from_bytes<FidoHeader>(three).from_name(), "John Doe");
  EXPECT_EQ(std::string(three.begin() + 190, three.end()),
            std::string(520, 'e') + std::string(120, ' ') + kTrailer);

  // The screen is shown the first and the last header and each that goes out.
  std::vector<std::uint32_t> shown;
  for (const ExportItem& s : p.scans) shown.push_back(s.headers_read);
  EXPECT_THAT(shown, ElementsAre(1u, 2u, 4u, 5u));
  EXPECT_EQ(p.scans.back().shown_number, 5);
  EXPECT_EQ(p.scans.back().high_number, 5);
  EXPECT_EQ(p.scans.back().progress_total, 5u);
  // Index 2 is the third header shown, that of message 4, as message 3 was skipped. The name comes
  // padded to 25 characters.
  EXPECT_EQ(p.scans[2].from, "Sysop" + std::string(20, ' '));

  // Nothing is left to go out the second time.
  RecordingProgress again;
  EXPECT_EQ(export_out(b, again).exported, 0u);
  // A second run must leave the base as the first left it, byte for byte.
  EXPECT_EQ(b.host(), expected);
  EXPECT_THAT(fido_names(b), ElementsAre("2.msg", "3.msg"));
}

TEST(ExportRun, NumbersAboveEverythingPresentAndTheHighwater) {
  Board b;
  b.dir.write("HOST/GENERAL.MSG", five_messages({1, 3}));
  b.dir.write("FIDO/2.msg", "x");
  b.dir.write("FIDO/5.MSG", "x");
  Bytes first(190, 0);
  // The highwater mark is the 16-bit number at byte 184 of the header in 1.MSG. Here 9 beats the
  // highest file present, 5.MSG, so the new files become 10 and 11.
  put_u16(first, 184, 9);
  b.dir.write("FIDO/1.MSG", first);
  RecordingProgress p;
  EXPECT_EQ(export_out(b, p).exported, 2u);
  EXPECT_THAT(p.exports, ElementsAre(10u, 11u));
  // The mark is read but not moved on: the export leaves 1.MSG as it was.
  EXPECT_EQ(testing::read_bytes(b.fido("1.MSG")), first);
}

// The text is (block count - 1) mod 256 blocks: 1 gives none, 0 gives 255.
TEST(ExportRun, TextBlocksFollowTheBlockCount) {
  const struct {
    std::uint8_t block_count;
    std::size_t text_bytes;
  } cases[] = {{1, 0}, {2, 128}, {0, 255 * 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.block_count));
    Board b;
    // Without a zone the origin line shows 250/17, not 2:250/17.
    b.settings.config.zone = "";
    Bytes host = base_block(2, 1, 2);
    Bytes message = host_message(1, "ANN", "TEXT", std::string(c.text_bytes, 't'), true);
    // Byte 9 of the header is the block count. It is one byte wide, so 0 stands for 256 blocks
    // with the header's own: 255 * 128 = 32640 bytes of text.
    message[9] = c.block_count;
    append(host, message);
    // The second message shows whether the scan moved on by the right distance. A wrong length
    // would have it look for a header in the middle of the text or beyond it.
    append(host, host_message(2, "BEN", "AFTER", "next", true));
    b.dir.write("HOST/GENERAL.MSG", host);
    RecordingProgress p;
    EXPECT_EQ(export_out(b, p).exported, 2u);
    const Bytes out = testing::read_bytes(b.fido("2.msg"));
    EXPECT_EQ(std::string(out.begin() + 190, out.end()),
              std::string(c.text_bytes, 't') + "\r--- Ondrix v2.1\r * Origin: My Board (250/17)\rSEEN-BY: 250/17");
    // The scan found the next header where the count said.
    EXPECT_EQ(testing::from_bytes<FidoHeader>(testing::read_bytes(b.fido("3.msg"))).subject(), "After");
  }
}

// A base that numbers nothing is not scanned; a missing one is a problem.
TEST(ExportRun, EmptyBasesWriteNothing) {
  const struct {
    const char* name;
    std::optional<Bytes> block0;
    std::uint32_t failed;
  } cases[] = {
      {"high 0", base_block(0, 1, 1), 0},
      {"high below 0", base_block(-3, 1, 1), 0},
      {"no message file", std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    Bytes host;
    if (c.block0) {
      host = *c.block0;
      // A flagged message follows even where the high number is 0 or -3, so it is the number that
      // keeps it from going out and not a lack of messages.
      append(host, host_message(1, "ANN", "WAITING", "text", true));
      b.dir.write("HOST/GENERAL.MSG", host);
    }
    RecordingProgress p;
    const ForumTally t = export_out(b, p);
    EXPECT_EQ(t.exported, 0u);
    EXPECT_EQ(t.failed, c.failed);
    EXPECT_TRUE(p.scans.empty());
    // Begin and end are reported once in every case, even when the base could not be opened.
    EXPECT_EQ(p.begins, 1);
    EXPECT_EQ(p.ends, 1);
    EXPECT_THAT(fido_names(b), ::testing::IsEmpty());
    if (c.block0) {
      EXPECT_EQ(b.host(), host);
    } else {
      ASSERT_EQ(p.problems.size(), 1u);
      EXPECT_THAT(p.problems[0], AllOf(HasSubstr("Forum GENERAL: "), HasSubstr(b.host_file())));
    }
  }
}

// Nothing flagged: the scan finds that, and the run writes, creates and
// flushes nothing, nor needs the FidoNet directory (here missing).
TEST(ExportRun, ABaseWithNothingFlaggedWritesNothing) {
  Board b;
  // Both settings would give the run state to write if a message went out, so the empty list of
  // steps below says more than it would with them off.
  b.settings.dupes = b.settings.msgid = true;
  b.settings.state_dir = b.dir.path();
  const Bytes host = five_messages({});
  b.dir.write("HOST/GENERAL.MSG", host);
  std::filesystem::remove(b.dir / "FIDO");
  testing::RecordingFileObserver seen;
  RecordingProgress p;
  const ForumTally t = export_out(b, p);
  EXPECT_EQ(t.exported, 0u);
  EXPECT_EQ(t.failed, 0u);
  ASSERT_EQ(p.scans.size(), 2u);  // the first header and the last: none goes out
  EXPECT_EQ(p.scans.back().headers_read, 5u);
  // What is streamed into the macro is evaluated only when the check fails, so `steps()[0]` is not
  // reached while the list is empty.
  EXPECT_TRUE(seen.steps().empty()) << seen.steps().size() << " steps, the first on " << seen.steps()[0].path;
  EXPECT_EQ(b.host(), host);
  EXPECT_FALSE(std::filesystem::exists(b.dir / DupeHistory::file_name("GENERAL")));
  EXPECT_FALSE(std::filesystem::exists(b.host_file() + ".ONDRIX-OUT"));
}

TEST(ExportRun, MessageRunningPastTheEndStopsTheScanAndKeepsItsFlag) {
  Board b;
  Bytes host = base_block(2, 1, 2);
  append(host, host_message(1, "A", "FINE", "ok", true));
  Bytes cut = host_message(2, "B", "CUT", std::string(500, 'x'), true);
  // The header counts four blocks of text for 500 characters, 640 bytes with the header itself.
  // Only 300 remain, so the header is whole and its text is not.
  cut.resize(300);
  append(host, cut);
  b.dir.write("HOST/GENERAL.MSG", host);
  RecordingProgress p;
  const ForumTally t = export_out(b, p);
  EXPECT_EQ(t.exported, 1u);
  EXPECT_EQ(t.failed, 1u);
  ASSERT_EQ(p.problems.size(), 1u);
  EXPECT_THAT(p.problems[0], AllOf(HasSubstr("GENERAL"), HasSubstr("runs past the end"), HasSubstr(b.host_file())));
  // The second header starts at 384: the base block of 128, then the first message's header and
  // its one block of text, 128 each.
  EXPECT_EQ(b.host()[384 + 121], 'E');
  EXPECT_THAT(fido_names(b), ElementsAre("2.msg"));
}

// Writing fails: every flagged message keeps its flag, nothing half-written
// stays, and the scan goes through the whole base.
TEST(ExportRun, UnwritableFidoDirectoryKeepsEveryFlag) {
  // `problems` is both the failed count and the number of lines reported: one for a missing
  // directory, which fails the forum as a whole, and one for each of the two flagged messages
  // otherwise.
  struct Case {
    const char* name;
    std::function<void(Board&)> setup;
    bool unprivileged;
    rlim_t file_size_limit;
    std::size_t problems;
    const char* problem;
  };
  const std::vector<Case> cases = {
      {"missing directory", [](Board& b) { b.forum.set_fido_path(b.dir / "NOWHERE/"); }, false, 0, 1, "NOWHERE"},
      {"read-only directory", [](Board& b) { ::chmod((b.dir / "FIDO").c_str(), 0555); }, true, 0, 2, "FIDO"},
      {"disk full", [](Board&) {}, false, 2000, 2, "FIDO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    Bytes host = base_block(3, 1, 3);
    append(host, host_message(1, "A", "BIG ONE", std::string(3000, 'x'), true));
    append(host, host_message(2, "B", "NOT FLAGGED", "y", false));
    append(host, host_message(3, "C", "BIG TWO", std::string(3000, 'z'), true));
    b.dir.write("HOST/GENERAL.MSG", host);
    open_to_all(b);
    c.setup(b);
    // The lowered privileges and the file size limit must not stay with the test process, hence
    // the child. Root would pass over the read-only mode, and a limit of 2000 bytes cuts off a
    // text of 3000 as a full disk would.
    const int status = testing::run_in_child(
        [&] {
          RecordingProgress p;
          const ForumTally t = export_out(b, p);
          save_problems(b, p);
          // The child answers by exit status: 1 for wrong counts, 2 for a scan that stopped before
          // the third header. With the directory missing, no scan is asked for.
          if (t.exported != 0 || t.failed != c.problems || p.problems.size() != c.problems) return 1;
          return c.problems == 1 || (!p.scans.empty() && p.scans.back().headers_read == 3) ? 0 : 2;
        }, {.unprivileged = c.unprivileged, .file_size_limit = c.file_size_limit});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(b.host(), host);
    EXPECT_THAT(saved_problems(b), AllOf(HasSubstr("Forum GENERAL: "), HasSubstr(c.problem)));
    if (std::filesystem::is_directory(b.dir / "FIDO")) {
      EXPECT_THAT(fido_names(b), ::testing::IsEmpty());
    }
  }
}

TEST(ExportRun, ForumHeldByAnotherRunIsReportedBusy) {
  Board b;
  const Bytes host = five_messages({1});
  b.dir.write("HOST/GENERAL.MSG", host);
  // The lock is held for as long as the lambda runs. The base is compared only afterwards, when it
  // is free again.
  while_locked_elsewhere(b.host_file(), [&] {
    RecordingProgress p;
    const ForumTally t = export_out(b, p);
    EXPECT_EQ(t.exported, 0u);
    EXPECT_EQ(t.failed, 1u);
    ASSERT_EQ(p.problems.size(), 1u);
    EXPECT_THAT(p.problems[0], AllOf(HasSubstr("GENERAL"), HasSubstr("busy")));
  });
  EXPECT_EQ(b.host(), host);
  EXPECT_THAT(fido_names(b), ::testing::IsEmpty());
}

// A pass holding a small forum for its flush ends it before it waits for a
// base another process holds: no base stays locked, nor any flag set, all
// the while; the lines still come in list order.
TEST(ExportPass, HeldForumsEndBeforeTheWaitForABusyBase) {
  Board b;
  b.dir.write("HOST/GENERAL.MSG", five_messages({1, 3}));
  b.dir.write("HOST/BUSY.MSG", five_messages({2}));
  config::ForumRecord busy = b.forum;
  busy.set_area_name("BUSY");
  busy.set_msg_file_name("BUSY.MSG");
  struct Watch : RecordingProgress {
    const Board* board = nullptr;
    std::vector<std::string> ended;
    int waits = 0;
    bool general_done_while_waiting = true;
    void waiting() override {
      ++waits;
      const auto held = walk_chain(board->host());
      const bool flags_cleared = std::none_of(held.begin(), held.end(), [](const auto& m) { return m.header.flagged_for_export(); });
      // Results are joined with "and", so one bad moment among several waits is not covered up by
      // a later good one. GENERAL must have cleared its flags, let its record go and reported its
      // end, all before the wait.
      general_done_while_waiting = general_done_while_waiting && flags_cleared &&
                                   !std::filesystem::exists(board->host_file() + ".ONDRIX-OUT") && ended == std::vector<std::string>{"GENERAL"};
    }
    void end(const ForumTally& t) override {
      RecordingProgress::end(t);
      ended.push_back(area);
    }
  } p;
  p.board = &b;
  while_locked_elsewhere(b.dir / "HOST/BUSY.MSG", [&] {
    ExportPass pass(b.settings, p);
    pass.add(b.forum);
    pass.add(busy);
    pass.end_all();
    const std::vector<ForumTally> t = pass.take_ended();
    // A failed ASSERT leaves only the lambda; the checks after it still run.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].exported, 2u);
    EXPECT_EQ(t[1].failed, 1u);
  });
  // `general_done_while_waiting` starts out true, so without at least one wait the next check
  // would prove nothing.
  EXPECT_GT(p.waits, 0);
  EXPECT_TRUE(p.general_done_while_waiting);
  EXPECT_THAT(p.ended, ElementsAre("GENERAL", "BUSY"));
}

// Two forums of one base, or of one FidoNet directory, are never held
// together: the second would export the first's messages again (their
// flags not yet cleared) and take over its record. Each message goes out once.
TEST(ExportPass, ForumsSharingABaseOrADirectoryEachExportOnce) {
  Board b;
  b.dir.write("HOST/GENERAL.MSG", five_messages({1, 3}));
  b.dir.write("HOST/OTHER.MSG", five_messages({2}));
  config::ForumRecord same_base = b.forum;  // GENERAL's base, a directory of its own
  same_base.set_area_name("SAMEBASE");
  b.dir.mkdir("FIDO_B");
  same_base.set_fido_path(b.dir / "FIDO_B/");
  config::ForumRecord same_dir = b.forum;  // GENERAL's directory, a base of its own
  same_dir.set_area_name("SAMEDIR");
  same_dir.set_msg_file_name("OTHER.MSG");
  RecordingProgress p;
  std::uint32_t exported = 0;
  {
    // The pass lives in a block of its own, so it has been destroyed before the directories are
    // counted.
    ExportPass pass(b.settings, p);
    for (const config::ForumRecord* f : {&b.forum, &same_base, &same_dir}) pass.add(*f);
    pass.end_all();
    for (const ForumTally& t : pass.take_ended()) exported += t.exported;
  }
  EXPECT_THAT(p.problems, ::testing::IsEmpty());
  // GENERAL sends messages 1 and 3, SAMEBASE finds their flags cleared and sends none, and SAMEDIR
  // sends one. Had SAMEBASE read the base too early, the sum would be 5.
  EXPECT_EQ(exported, 3u);
  const auto count = [](const std::string& dir) {
    return std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{});
  };
  EXPECT_EQ(count(b.dir / "FIDO") + count(b.dir / "FIDO_B"), 3);
  EXPECT_FALSE(std::filesystem::exists(b.host_file() + ".ONDRIX-OUT"));
}

// Every seventh message is unflagged: 300 / 7 gives 42, which leaves 258 to send. Subjects are
// unique, so counting files by subject shows both a lost message and one sent twice.
TEST(ExportRun, KilledAnywhereAndRunAgainSendsEveryMessageWhole) {
  constexpr int kMessages = 300;
  Bytes host = base_block(kMessages, 1, kMessages);
  for (int n = 1; n <= kMessages; ++n)
    append(host, host_message(n, "FRED", "NUMBER " + std::to_string(n), std::string(static_cast<std::size_t>(200 + 37 * (n % 50)), 'q'),
                              n % 7 != 0));
  const int flagged = kMessages - kMessages / 7;

  // An undisturbed run is timed first, to spread the kills over the work of the later ones.
  std::chrono::nanoseconds clean_time{};
  {
    Board b;
    b.dir.write("HOST/GENERAL.MSG", host);
    RecordingProgress p;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(export_out(b, p).exported, static_cast<std::uint32_t>(flagged));
    clean_time = std::chrono::steady_clock::now() - start;
  }
  constexpr int kKills = 24;
  int interrupted = 0;
  for (int k = 0; k < kKills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    Board b;
    b.dir.write("HOST/GENERAL.MSG", host);
    // Within the first three quarters of a clean run; a run that ends before
    // its kill (a loaded machine that got faster) shortens the later ones.
    if (killed_while_running(clean_time * k * 3 / (4 * kKills), [&] {
          RecordingProgress p;
          export_out(b, p);
        }))
      ++interrupted;
    else
      clean_time = clean_time * 2 / 3;
    // What the tosser could see at the moment of the kill: whole files only.
    for (const auto& name : fido_names(b)) {
      const std::string text = text_of(testing::read_bytes(b.fido(name)));
      EXPECT_TRUE(text.size() > kTrailer.size() && text.ends_with(kTrailer)) << name << " is not whole";
    }

    RecordingProgress again;
    // The second run has to finish what the killed one began, without reporting a problem and
    // without sending again what was already out.
    export_out(b, again);
    EXPECT_TRUE(again.problems.empty());
    for (const auto& m : walk_chain(b.host())) EXPECT_NE(m.header.export_flag(), 'E');
    std::map<std::string, int> sent;
    for (const auto& name : fido_names(b)) {
      ASSERT_TRUE(name.ends_with(".msg")) << name;
      const std::string text = text_of(testing::read_bytes(b.fido(name)));
      EXPECT_TRUE(text.ends_with(kTrailer)) << name;
      ++sent[testing::from_bytes<FidoHeader>(testing::read_bytes(b.fido(name))).subject()];
    }
    // The right number of subjects means none was lost; `twice` at 0 means none has a second file.
    EXPECT_EQ(sent.size(), static_cast<std::size_t>(flagged));
    int twice = 0;
    for (const auto& [subject, times] : sent) twice += times - 1;
    EXPECT_EQ(twice, 0);
  }
  // A kill that comes after the run has ended tests nothing, so at least 6 of the 24 must have
  // struck in time.
  EXPECT_GE(interrupted, kKills / 4);
}

// The board changes a header while the export runs (a reply count, a new
// subject): clearing the flag writes its one byte and keeps the change.
TEST(ExportRun, ClearingTheFlagKeepsWhatTheBoardChangedMeanwhile) {
  struct BoardAtWork : RecordingProgress {
    Board* b = nullptr;
    std::uint64_t at = 0;
    void exporting(std::uint32_t n) override {
      RecordingProgress::exporting(n);
      platform::File f(b->host_file(), platform::File::Mode::ReadWrite);
      const Bytes update = testing::bytes_of("EDITED BY THE BOARD");
      // These 19 bytes lie before the flag, and the three written next start right behind it at
      // 122. Writing back a header read earlier would undo both, and a clear wider than one byte
      // would hit the second.
      f.write_at(at + 83, update);
      f.write_at(at + 122, Bytes{1, 2, 3});
    }
  };
  Board b;
  b.dir.write("HOST/GENERAL.MSG", five_messages({3}));
  BoardAtWork p;
  p.b = &b;
  // The offset is taken before the run from the message at index 2, number 3, the only one
  // flagged.
  p.at = walk_chain(b.host())[2].offset;
  ASSERT_EQ(export_out(b, p).exported, 1u);
  const Bytes now = b.host();
  EXPECT_EQ(now[p.at + 121], ' ');
  EXPECT_EQ(text_of(slice_of(now, p.at + 83, 19)), "EDITED BY THE BOARD");
  EXPECT_EQ(slice_of(now, p.at + 122, 3), (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace ondrix::exchange
