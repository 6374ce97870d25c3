// The export run over host message files whose block counts, flags and
// base numbers are garbage: it must end, write nothing outside its FidoNet
// directory, send every whole flagged message once and clear no flag of a
// message it did not write completely.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>

#include "runs/export_run.h"
#include "robustness/hostile.h"
#include "testing/exchange_run.h"

namespace ondrix::robustness {
namespace {

using exchange::test::Board;
using exchange::test::RecordingProgress;

const std::string kTrailer = "\r--- Ondrix v2.1\r * Origin: My Board (2:250/17)\rSEEN-BY: 250/17";

Bytes mbf(Rng& rng) {
  switch (rng.below(7)) {
    case 0: return {rng.byte(), rng.byte(), rng.byte(), 0xFF};                         // beyond any count
    case 1: return {rng.byte(), rng.byte(), static_cast<std::uint8_t>(rng.byte() | 0x80), rng.byte()};  // negative
    case 2: return {0, 0, 0, 0};
    case 3: return {rng.byte(), rng.byte(), rng.byte(), 0};                            // zero with junk
    case 4: return {0, 0, 0, static_cast<std::uint8_t>(0x81 + rng.below(8))};         // a small power of two
    case 5: return rng.bytes(4);
    default: return {0, 0, 0x7F, 0x98};                                                 // just below 2^24
  }
}

// A host file of messages with hostile block counts, flags and texts, perhaps
// cut anywhere or followed by junk.
Bytes hostile_host(Rng& rng) {
  Bytes host(128);
  for (auto& b : host) b = rng.byte();
  for (std::size_t at : {std::size_t{0}, std::size_t{4}, std::size_t{8}}) {
    const Bytes v = rng.percent(60) ? Bytes{0, 0, 0, 0x83} : mbf(rng);
    std::copy(v.begin(), v.end(), host.begin() + static_cast<std::ptrdiff_t>(at));
  }
  const std::size_t messages = rng.size(0, 8);
  for (std::size_t m = 0; m < messages; ++m) {
    Bytes header = rng.bytes(128);
    const std::vector<std::uint8_t> counts = {0, 1, 2, 3, 255, rng.byte()};
    header[9] = rng.percent(70) ? static_cast<std::uint8_t>(rng.size(1, 6)) : rng.pick(counts);
    header[121] = rng.percent(60) ? 'E' : rng.pick(std::vector<std::uint8_t>{' ', 'e', 0, rng.byte()});
    host.insert(host.end(), header.begin(), header.end());
    const std::size_t text = static_cast<std::uint8_t>(header[9] - 1) * 128u;
    for (std::size_t i = 0; i < text; ++i) host.push_back(rng.percent(10) ? 0xE3 : rng.byte());
  }
  switch (rng.below(4)) {
    case 0: host.resize(rng.size(0, host.size())); break;                      // cut anywhere
    case 1: { const Bytes junk = rng.bytes(rng.size(1, 300)); host.insert(host.end(), junk.begin(), junk.end()); break; }
    default: break;
  }
  return host;
}

// The header offsets of the flagged messages a sound scan must send: every
// message that lies wholly in the file, until the first one that does not.
std::vector<std::size_t> whole_flagged(const Bytes& host) {
  std::vector<std::size_t> out;
  if (host.size() < 4 || exchange::mbf_to_double(std::span<const std::uint8_t, 4>(host.data(), 4)) <= 0) return out;
  for (std::size_t pos = 128; pos + 128 <= host.size();) {
    const std::size_t end = pos + 128 + static_cast<std::uint8_t>(host[pos + 9] - 1) * 128u;
    if (end > host.size()) break;
    if (host[pos + 121] == 'E') out.push_back(pos);
    pos = end;
  }
  return out;
}

// The text a flagged message's file must carry: its text blocks with line
// ends as CRs, then the trailer.
Bytes expected_text(const Bytes& host, std::size_t pos) {
  Bytes out(host.begin() + static_cast<std::ptrdiff_t>(pos + 128),
            host.begin() + static_cast<std::ptrdiff_t>(pos + 128 + static_cast<std::uint8_t>(host[pos + 9] - 1) * 128u));
  // Board text cannot forge structure: no kludge byte, no NUL, no SEEN-BY line.
  Bytes text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool line_start = i == 0 || text.back() == 0x0D;
    std::string ahead(out.begin() + static_cast<std::ptrdiff_t>(i),
                      out.begin() + static_cast<std::ptrdiff_t>(std::min(out.size(), i + 7)));
    for (char& c : ahead) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (line_start && ahead == "SEEN-BY") text.push_back(' ');
    const std::uint8_t c = out[i];
    text.push_back(c == 0xE3 ? 0x0D : c == 0x01 ? '@' : c == 0x00 ? ' ' : c);
  }
  text.insert(text.end(), kTrailer.begin(), kTrailer.end());
  return text;
}

std::uint32_t number_of(const std::string& name) { return static_cast<std::uint32_t>(std::stoul(name)); }

// A board holding a hostile host file, a garbage index, a stranger's file
// beside the FidoNet directory and perhaps a tosser's files in it; returns
// the host file's bytes.
Bytes lay_out_hostile_board(const Board& b, Rng& rng) {
  const Bytes host = hostile_host(rng);
  b.dir.write("HOST/GENERAL.MSG", host);
  b.dir.write("HOST/GENERAL.MSG.NDX", rng.bytes(16));
  b.dir.mkdir("OTHER");
  b.dir.write("OTHER/5.msg", rng.bytes(200));
  if (rng.percent(50)) b.dir.write("FIDO/1.MSG", rng.bytes(190));  // a tosser's, its reply link a highwater
  for (std::size_t k = rng.size(0, 3); k > 0; --k)
    b.dir.write("FIDO/" + std::to_string(rng.size(2, 40)) + (rng.percent(50) ? ".MSG" : ".msg"), rng.bytes(rng.size(0, 300)));
  return host;
}

struct RunReport {
  exchange::ForumTally tally;
  std::vector<std::string> problems;
};

// One export run; with `file_size_limit` it goes on in a child process whose
// writes fail beyond that size, and reports back through a pipe, which the
// limit does not touch.
void run_export(const Board& b, rlim_t file_size_limit, RunReport& out) {
  auto run = [&] {
    RecordingProgress progress;
    out.tally = exchange::export_forum(b.forum, b.settings, progress);
    out.problems = progress.problems;
    return progress.begins == 1 && progress.ends == 1 && out.tally.failed == progress.problems.size() ? 0 : 1;
  };
  if (file_size_limit == 0) {
    ASSERT_EQ(run(), 0);
    return;
  }
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const int status = testing::run_in_child([&] {
    const int ok = run();
    std::string report = std::to_string(out.tally.exported) + "\n";
    for (const std::string& m : out.problems) report += m + "\n";
    const bool sent = ::write(pipe_fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    return sent ? ok : 2;
  }, {.unprivileged = false, .file_size_limit = file_size_limit});
  ::close(pipe_fds[1]);
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  ASSERT_EQ(status, 0);
  std::istringstream report(text);
  std::string line;
  ASSERT_TRUE(std::getline(report, line));
  out.tally.exported = static_cast<std::uint32_t>(std::stoul(line));
  while (std::getline(report, line)) out.problems.push_back(line);
}

// Outside FIDO only the flags of the host file may change; inside it only
// new files appear. The new files' names, in number order, go to `added`.
void expect_only_new_fido_files(const std::map<std::string, Bytes>& before, const std::map<std::string, Bytes>& after,
                                std::vector<std::string>& added) {
  for (const auto& [rel, bytes] : after) {
    if (!before.count(rel)) {
      EXPECT_EQ(rel.rfind("FIDO/", 0), 0u) << rel << " written outside the FidoNet directory";
      added.push_back(rel.substr(5));
    } else if (rel != "HOST/GENERAL.MSG") {
      EXPECT_EQ(bytes, before.at(rel)) << rel << " changed";
    }
  }
  for (const auto& [rel, bytes] : before) EXPECT_TRUE(after.count(rel)) << rel << " vanished";
  std::sort(added.begin(), added.end(), [](const std::string& a, const std::string& c) { return number_of(a) < number_of(c); });
}

// The header offsets whose flag the run cleared; no other byte may change.
void expect_only_flags_cleared(const Bytes& host, const Bytes& now, std::vector<std::size_t>& cleared) {
  ASSERT_EQ(now.size(), host.size());
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (now[i] == host[i]) continue;
    ASSERT_TRUE(host[i] == 'E' && now[i] == ' ' && i % 128 == 121) << "byte " << i << " of the host file changed";
    cleared.push_back(i - 121);
  }
}

// Matches the new files, in number order, to the whole flagged messages in
// scan order: each must be one of them complete and numbered above every file
// already there. The messages they carry go to `sent`.
void expect_files_are_whole_messages(const Bytes& host, const std::map<std::string, Bytes>& before,
                                     const std::map<std::string, Bytes>& after, const std::vector<std::string>& added,
                                     std::vector<std::size_t>& sent) {
  const std::vector<std::size_t> sendable = whole_flagged(host);
  std::size_t next = 0;
  for (const std::string& name : added) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name, std::to_string(number_of(name)) + ".msg");
    for (const auto& [rel, bytes] : before)
      if (rel.rfind("FIDO/", 0) == 0 && rel.size() > 5 && rel != "FIDO/1.MSG") {
        EXPECT_GT(number_of(name), number_of(rel.substr(5))) << "numbered below " << rel;
      }
    const Bytes& file = after.at("FIDO/" + name);
    ASSERT_GE(file.size(), 190u);
    const Bytes text(file.begin() + 190, file.end());
    while (next < sendable.size() && text != expected_text(host, sendable[next])) ++next;
    ASSERT_LT(next, sendable.size()) << "a file that is no whole flagged message of the base";
    sent.push_back(sendable[next++]);
  }
}

// What one export over a hostile base must leave: every cleared flag has its
// file; a sound run sends every whole flagged message, a failing one says why
// it held any back.
void export_round(int round, rlim_t file_size_limit) {
  SCOPED_TRACE("round " + std::to_string(round) + ", file size limit " + std::to_string(file_size_limit));
  Rng rng(0xE0E0E000u + static_cast<unsigned>(round));
  Board b;
  const Bytes host = lay_out_hostile_board(b, rng);
  const auto before = snapshot(b.dir.path());

  RunReport run;
  ASSERT_NO_FATAL_FAILURE(run_export(b, file_size_limit, run));
  std::string problems;
  for (const std::string& m : run.problems) problems += m + "\n";
  SCOPED_TRACE(problems);

  auto after = snapshot(b.dir.path());
  // A run that could not finish leaves its record for the next one.
  if (after.erase("HOST/GENERAL.MSG.ONDRIX-OUT") != 0) {
    EXPECT_FALSE(run.problems.empty()) << "a record left behind without a word";
  }
  std::vector<std::string> added;
  expect_only_new_fido_files(before, after, added);
  std::vector<std::size_t> cleared;
  ASSERT_NO_FATAL_FAILURE(expect_only_flags_cleared(host, b.host(), cleared));
  std::vector<std::size_t> sent;
  ASSERT_NO_FATAL_FAILURE(expect_files_are_whole_messages(host, before, after, added, sent));

  for (std::size_t pos : cleared)
    EXPECT_NE(std::find(sent.begin(), sent.end(), pos), sent.end()) << "flag at " << pos << " cleared without its file";
  EXPECT_EQ(run.tally.exported, added.size());
  const std::vector<std::size_t> sendable = whole_flagged(host);
  if (file_size_limit == 0) {
    EXPECT_EQ(cleared, sendable) << "flagged messages lost or flags cleared wrongly";
    EXPECT_EQ(sent, sendable);
  } else {
    if (cleared != sendable) {
      EXPECT_FALSE(run.problems.empty()) << "messages held back without a word";
    }
    // The next run, with room, finishes the job: every message out once.
    RunReport again;
    ASSERT_NO_FATAL_FAILURE(run_export(b, 0, again));
    const auto finished = snapshot(b.dir.path());
    EXPECT_FALSE(finished.count("HOST/GENERAL.MSG.ONDRIX-OUT")) << "record left after a sound run";
    std::vector<std::string> all_added;
    expect_only_new_fido_files(before, finished, all_added);
    std::vector<std::size_t> all_cleared;
    ASSERT_NO_FATAL_FAILURE(expect_only_flags_cleared(host, b.host(), all_cleared));
    EXPECT_EQ(all_cleared, sendable);
    // A message held back by the first run goes out later under a higher
    // number, so the texts are matched regardless of order.
    // Keyed by string: gcc 12 at -O3 warns falsely (stringop-overread) in
    // the comparison of byte vectors.
    const auto key = [](auto first, auto last) { return std::string(first, last); };
    std::map<std::string, int> owed;
    for (std::size_t pos : sendable) {
      const Bytes text = expected_text(host, pos);
      ++owed[key(text.begin(), text.end())];
    }
    for (const std::string& name : all_added) {
      const Bytes& file = finished.at("FIDO/" + name);
      ASSERT_GE(file.size(), 190u) << name;
      --owed[key(file.begin() + 190, file.end())];
    }
    for (const auto& [text, times] : owed) EXPECT_EQ(times, 0) << "a message lost or sent twice over the two runs";
  }
}

// Garbage bases end cleanly; only messages written whole lose their flag.
TEST(HostileExport, GarbageBasesClearOnlyWrittenFlags) {
  for (int round = 0; round < 60; ++round) export_round(round, 0);
}

TEST(HostileExport, WritesFailingPartWayNeverClearAFlagWithoutItsWholeFile) {
  for (int round = 0; round < 30; ++round) {
    Rng limits(0xF011u + static_cast<unsigned>(round));
    export_round(round, static_cast<rlim_t>(limits.size(200, 40000)));
  }
}

// A directory whose numbered files already reach the last 32-bit number:
// the first message takes that number, the next one has none left and must
// stay flagged rather than go out under a low number a tosser never scans.
TEST(HostileExport, RunningOutOfFileNumbersKeepsTheFlag) {
  Board b;
  Bytes host = exchange::test::base_block(2, 1, 2);
  exchange::test::append(host, exchange::test::host_message(1, "A", "ONE", "first", true));
  exchange::test::append(host, exchange::test::host_message(2, "B", "TWO", "second", true));
  b.dir.write("HOST/GENERAL.MSG", host);
  b.dir.write("FIDO/4294967294.msg", "x");

  RecordingProgress progress;
  const exchange::ForumTally tally = exchange::export_forum(b.forum, b.settings, progress);
  EXPECT_EQ(tally.exported, 1u);
  EXPECT_EQ(tally.failed, 1u);
  EXPECT_TRUE(std::filesystem::exists(b.fido("4294967295.msg")));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(b.dir / "FIDO")) names.push_back(e.path().filename());
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("4294967294.msg", "4294967295.msg"));
  const Bytes now = b.host();
  EXPECT_EQ(now[128 + 121], ' ');
  EXPECT_EQ(now[384 + 121], 'E');
}

}  // namespace
}  // namespace ondrix::robustness
