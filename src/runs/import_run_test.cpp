#include "runs/import_run.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "fido/charset.h"
#include "runstate/dupe_history.h"
#include "convert/text_conversion.h"
#include "platform/file.h"
#include "testing/exchange_run.h"
#include "testing/text_oracles.h"
#include "testing/recording_file_observer.h"
#include "fido/message_identity.h"
#include "testing/fixed_bytes.h"

namespace ondrix::exchange {
namespace {

using namespace test;
using ::testing::HasSubstr;
using ::testing::AllOf;
using namespace std::string_literals;

bool fido_directory_is_empty(const Board& b) {
  return std::filesystem::is_empty(b.dir / "FIDO");
}

ForumTally import(Board& b, RecordingProgress& p) { return import_forum(b.forum, b.settings, p); }

Bytes slice(const Bytes& v, std::size_t at, std::size_t n) {
  return Bytes(v.begin() + static_cast<std::ptrdiff_t>(at), v.begin() + static_cast<std::ptrdiff_t>(at + n));
}

Bytes mbf_bytes(std::int32_t v) {
  const Mbf m = int_to_mbf(v);
  return Bytes(m.begin(), m.end());
}

// The texts stored for the subject, in order.
std::vector<Bytes> stored_texts(const Board& b, const std::string& subject) {
  std::vector<Bytes> out;
  for (const auto& m : walk_chain(b.host()))
    if (text_of(m.header.subject()).rfind(subject + " ", 0) == 0) out.push_back(m.text);
  return out;
}

std::string lines_of(char c, int count) {
  std::string body;
  for (int line = 0; line < count; ++line) body += std::string(60, c) + "\r";
  return body;
}

// Imports in a child as the unprivileged user, so permissions bite even for
// root; returns imported * 10 + failed and keeps the problems (saved_problems).
int import_unprivileged(Board& b) {
  return testing::run_in_child(
      [&] {
        RecordingProgress p;
        const ForumTally t = import(b, p);
        save_problems(b, p);
        return static_cast<int>(t.imported * 10 + t.failed);
      }, {.unprivileged = true});
}

TEST(ImportRun, FirstMessageIntoAMissingBaseThroughDosPaths) {
  Board b;
  testing::ScopedEnv drive("ONDRIX_DRIVE_C", b.dir.path());
  b.forum.set_host_path("C:\\host\\");  // directory on disk is HOST
  b.forum.set_fido_path("C:\\Fido\\");
  // Names end at their first NUL; tossers leave garbage behind it.
  using namespace std::string_literals;
  b.dir.write("FIDO/2.msg", fido_msg("Sysop\0junk"s, "All\0x"s, "Hello there\0RE: old"s, "Hello\r"));

  RecordingProgress p;
  const ForumTally t = import(b, p);

  EXPECT_EQ(t.imported, 1u);
  EXPECT_EQ(t.failed, 0u) << (p.problems.empty() ? "" : p.problems[0]);
  const Bytes host = b.host();
  ASSERT_EQ(host.size(), 128u + 128u + 128u);
  // Block 0: all three numbers 1, six spaces, zeros elsewhere.
  Bytes block0(128, 0);
  put_mbf(block0, 0, 1);
  put_mbf(block0, 4, 1);
  put_mbf(block0, 8, 1);
  put(block0, 16, "      ");
  EXPECT_EQ(slice(host, 0, 128), block0);
  const HostHeader h = testing::from_bytes<HostHeader>(host, 128);
  EXPECT_EQ(slice(host, 129, 4), mbf_bytes(1));
  EXPECT_EQ(h.block_count(), 2);
  EXPECT_EQ(text_of(h.from()), "SYSOP" + std::string(20, ' '));
  EXPECT_EQ(text_of(h.subject()), "HELLO THERE" + std::string(14, ' '));
  Bytes text = testing::bytes_of("Hello");
  text.push_back(0xE3);
  text.resize(128, ' ');
  EXPECT_EQ(slice(host, 256, 128), text);
  EXPECT_EQ(b.index(), mbf_bytes(2));  // record 0 holds 2.0, created with the base
  EXPECT_FALSE(std::filesystem::exists(b.fido("2.msg")));
  ASSERT_EQ(p.imports.size(), 1u);
  EXPECT_EQ(p.imports[0].host_number, 1u);
  EXPECT_EQ(p.imports[0].from, "Sysop");
  EXPECT_EQ(p.imports[0].to, "All");
  EXPECT_EQ(p.imports[0].subject, "Hello there");
  EXPECT_EQ(text_of(h.to()), "ALL" + std::string(22, ' '));
  EXPECT_EQ(p.begins, 1);
  EXPECT_EQ(p.ends, 1);
  EXPECT_EQ(p.tally.imported, 1u);
}

// A run killed while it made a new base leaves at most the empty index,
// which the next run takes as the new base's own.
TEST(ImportRun, AnEmptyIndexWithoutItsMessageFileIsUsedForTheNewBase) {
  Board b;
  b.dir.write("HOST/GENERAL.MSG.NDX", "");
  b.dir.write("FIDO/2.msg", fido_msg("Sysop", "All", "Hello", "Hello\r"));
  RecordingProgress p;
  EXPECT_EQ(import(b, p).imported, 1u);
  EXPECT_TRUE(p.problems.empty()) << p.problems.front();
  EXPECT_EQ(b.host().size(), 3u * 128u);
  EXPECT_EQ(b.index(), mbf_bytes(2));
}

TEST(ImportRun, PlacesAndNumbersTheNextMessageByTheBaseItFinds) {
  struct Case {
    const char* name;
    Bytes host;
    Bytes index;
    std::uint64_t header_at;
    std::int32_t number, low, count;
    std::size_t record;
  };
  Bytes short_base = base_block(0, 0, 0, 0x55);
  for (int i = 0; i < 12; ++i) short_base[static_cast<std::size_t>(i)] = 0;
  short_base.resize(127);
  Bytes stale = base_block(7, 0, 3);
  Bytes three = base_block(5, 3, 3, 0x33);
  append(three, host_message(3, "A", "ONE", "x", false));
  append(three, host_message(4, "B", "TWO", std::string(200, 'y'), false));
  append(three, host_message(5, "C", "THREE", "z", false));
  Bytes three_index;
  for (int v : {2, 4, 7}) append(three_index, mbf_bytes(v));
  const std::vector<Case> cases = {
      {"127-byte file", short_base, {}, 128, 1, 1, 1, 0},
      {"low 0 with high 7", stale, {}, 128, 1, 1, 1, 0},
      {"three messages 3 to 5", three, three_index, 128 + 256 + 384 + 256, 6, 3, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    b.dir.write("HOST/GENERAL.MSG", c.host);
    b.dir.write("HOST/GENERAL.MSG.NDX", c.index);
    b.dir.write("FIDO/2.MSG", fido_msg("Fred", "All", "New", "Hi\r"));
    RecordingProgress p;
    ASSERT_EQ(import(b, p).imported, 1u);
    EXPECT_TRUE(p.problems.empty());
    const Bytes host = b.host();
    ASSERT_EQ(host.size(), c.header_at + 256);
    const HostHeader h = testing::from_bytes<HostHeader>(host, c.header_at);
    EXPECT_EQ(h.number(), c.number);
    EXPECT_EQ(text_of(h.from()).substr(0, 4), "FRED");
    const BaseHeader top = BaseHeader::from_bytes(host);
    EXPECT_EQ(top.high(), c.number);
    EXPECT_EQ(top.low(), c.low);
    EXPECT_EQ(top.count(), c.count);
    // The board's bytes of block 0 stay as they were; byte 127 is never written.
    for (std::size_t i = 12; i < c.host.size() && i < 128; ++i)
      if (i < 16 || i > 21) {
        EXPECT_EQ(host[i], c.host[i]) << "offset " << i;
      }
    if (c.host.size() == 127) {
      EXPECT_EQ(host[127], 0);
    }
    if (c.host.size() > 128) {
      EXPECT_EQ(slice(host, 128, c.host.size() - 128), slice(c.host, 128, c.host.size() - 128));
    }
    const Bytes index = b.index();
    ASSERT_EQ(index.size(), (c.record + 1) * 4);
    EXPECT_EQ(slice(index, c.record * 4, 4), mbf_bytes(static_cast<std::int32_t>(c.header_at / 128 + 1)));
    EXPECT_EQ(p.imports.at(0).host_number, static_cast<std::uint32_t>(c.number));
  }
}

TEST(ImportRun, NothingToImportStillRewritesBlockZeroOnly) {
  Board b;
  Bytes base = base_block(9, 4, 6, 0x77);
  base.resize(127);
  b.dir.write("HOST/GENERAL.MSG", base);
  b.dir.write("HOST/GENERAL.MSG.NDX", Bytes{});
  b.dir.write("FIDO/1.MSG", fido_msg("X", "Y", "Z", "highwater"));
  RecordingProgress p;
  const ForumTally t = import(b, p);
  EXPECT_EQ(t.imported, 0u);
  EXPECT_EQ(t.failed, 0u);
  Bytes expected = base;
  put(expected, 16, "      ");
  EXPECT_EQ(b.host(), expected);
  EXPECT_TRUE(std::filesystem::exists(b.fido("1.MSG")));
  EXPECT_EQ(p.ends, 1);
}

// A board polls many forums that have nothing new: such a forum writes,
// creates and flushes nothing (no block 0, no record, no dupe history).
TEST(ImportRun, AForumWithNothingToDoWritesNothing) {
  Board b;
  b.settings.dupes = true;
  b.settings.state_dir = b.dir.path();
  RecordingProgress first;
  import(b, first);  // makes the base
  const Bytes base = b.host();
  testing::RecordingFileObserver seen;
  RecordingProgress p;
  const ForumTally t = import(b, p);
  EXPECT_EQ(t.failed, 0u);
  EXPECT_EQ(p.ends, 1);
  EXPECT_TRUE(seen.steps().empty()) << seen.steps().size() << " steps, the first on " << seen.steps()[0].path;
  EXPECT_EQ(b.host(), base);
  EXPECT_FALSE(std::filesystem::exists(b.dir / DupeHistory::file_name("GENERAL")));
  EXPECT_FALSE(std::filesystem::exists(b.host_file() + ".ONDRIX-IN"));
}

// Every numbered file from 2 up is imported, in ascending order, whatever the gaps.
TEST(ImportRun, ImportsNumberedFilesFromTwoUpAcrossGaps) {
  Board b;
  b.forum.set_delete_imported_byte(0);
  for (int n : {7, 2, 3, 5, 12})
    b.dir.write("FIDO/" + std::to_string(n) + (n == 5 ? ".MSG" : ".msg"),
                fido_msg("A", "B", "file " + std::to_string(n), "t\r"));
  b.dir.write("FIDO/1.msg", fido_msg("A", "B", "file 1", "t\r"));
  b.dir.write("FIDO/08.msg", fido_msg("A", "B", "not numbered", "t\r"));
  RecordingProgress p;
  EXPECT_EQ(import(b, p).imported, 5u);
  std::vector<std::string> subjects;
  for (const auto& m : walk_chain(b.host())) subjects.push_back(text_of(m.header.subject()).substr(0, 7));
  EXPECT_THAT(subjects, ::testing::ElementsAre("FILE 2 ", "FILE 3 ", "FILE 5 ", "FILE 7 ", "FILE 12"));
  ASSERT_EQ(p.imports.size(), 5u);
  EXPECT_EQ(p.imports[2].file_number, 5u);
  EXPECT_EQ(p.imports[2].done, 3u);
  EXPECT_EQ(p.imports[2].total, 5u);
  EXPECT_EQ(p.imports[2].last_file, 12u);
  EXPECT_EQ(p.imports[4].host_number, 5u);
  // Kept: the forum does not erase what it imported.
  EXPECT_TRUE(std::filesystem::exists(b.fido("12.msg")));
}

TEST(ImportRun, LongBodyBecomesConsecutiveWholeMessagesAndStopsAtItsNul) {
  Board b;
  std::string body;
  int lines = 0;
  while (body.size() < 27000) {
    char line[64];
    std::snprintf(line, sizeof line, "Line %05d of a long message that goes on and on\r", ++lines);
    body += line;
  }
  body += std::string("\x01PATH: 250/1\r", 13) + '\0' + "GARBAGE AFTER THE NUL";
  b.dir.write("FIDO/2.msg", fido_msg("Long", "All", "Big one", body));
  b.dir.write("FIDO/3.msg", fido_msg("Short", "All", "Small", "Bye\r"));
  // Whatever lies beyond the first part here is only SEEN-BY and PATH lines.
  std::string seen_by_tail = std::string(12700, 'w') + "\r";
  while (seen_by_tail.size() < 14000) seen_by_tail += "SEEN-BY: 250/1 250/2 250/3\r\x01PATH: 250/1\r";
  b.dir.write("FIDO/4.msg", fido_msg("Tail", "All", "Tail", seen_by_tail));
  RecordingProgress p;
  EXPECT_EQ(import(b, p).imported, 3u);

  bool whole = false;
  const auto chain = walk_chain(b.host(), &whole);
  EXPECT_TRUE(whole);
  ASSERT_EQ(chain.size(), 5u);  // three parts, the short one, the one with a SEEN-BY tail
  std::string joined;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(chain[i].header.number(), static_cast<double>(i + 1));
    // From, To, Subject, date and time: every byte but the number and the block count.
    Bytes same(chain[i].header.bytes().begin(), chain[i].header.bytes().end());
    Bytes first(chain[0].header.bytes().begin(), chain[0].header.bytes().end());
    for (Bytes* h : {&same, &first}) {
      std::fill_n(h->begin() + HostHeader::kNumber, 4, 0);
      (*h)[HostHeader::kBlockCount] = 0;
    }
    EXPECT_EQ(same, first);
    EXPECT_EQ(text_of(chain[i].header.from()).substr(0, 4), "LONG");
    EXPECT_EQ(text_of(chain[i].header.time()), "13:45");
    std::string t = text_of(chain[i].text);
    EXPECT_LE(t.find_last_not_of(' ') + 1, kMaxBodyBytes);
    joined += t.substr(0, t.find_last_not_of(' ') + 1);
  }
  // Every line arrives once, in order, each part cut at a line end.
  std::string expected;
  for (int i = 1; i <= lines; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "Line %05d of a long message that goes on and on\xE3", i);
    expected += line;
  }
  EXPECT_EQ(joined, expected);
  EXPECT_EQ(joined.find("GARBAGE"), std::string::npos);
  EXPECT_EQ(chain[3].header.number(), 4.0);
  EXPECT_EQ(text_of(chain[4].text).substr(0, 12700), std::string(12700, 'w'));
  EXPECT_EQ(b.index().size(), 20u);
  EXPECT_FALSE(std::filesystem::exists(b.fido("2.msg")));
}

// Whatever its length, cuts, kludges or charset, a body is stored part by
// part exactly as the text rules cut and convert it when it is seen whole:
// in hand after the first read, or read on past it.
TEST(ImportRun, BodiesAreStoredAsTheTextRulesCutAndConvertThem) {
  const std::string chrs = "\x01" "CHRS: LATIN-1 2\r";
  const std::string route = "SEEN-BY: 250/1\r\x01PATH: 250/1\r";
  const std::string at_limit(12800, 'a');
  const std::string cases[] = {
      "",
      at_limit,
      at_limit.substr(1) + "\r",
      at_limit + "\rb",
      at_limit + "b",
      at_limit.substr(1) + "\r" + route,
      at_limit + route,
      "abc\r"s + '\0' + at_limit,
      at_limit + '\0' + "behind the NUL\r",
      "\x01MSGID: 2:250/1 1\rtext\x01" "CHRS: X\r" + lines_of('k', 300) + "\x01PATH: 1/1\r" + lines_of('l', 10),
      "Text\rSEEN-BY: 1/1\rSEEN\n-BY: 2\rSEEN\x8D-BY: 3\rseen-by: 4\rend\r",
      lines_of('s', 1100),                  // past the first read
      std::string(70000, 'n'),              // no CR at all
      lines_of('e', 1074).substr(0, 65536),  // ends right where the first read does
      lines_of('f', 1075).substr(0, 65537),
      lines_of('g', 1100) + '\0' + "x",
      chrs + "caf\xE9 na\xEFve \x8D soft\r" + route,
      chrs + lines_of('\xE9', 300),
      chrs + lines_of('\xE8', 1200),        // converted and past the first read
      chrs + "SEEN\x8D-BY: kept\rSEEN-BY: dropped\r",
  };
  Board b;
  b.forum.set_delete_imported_byte(0);
  b.settings.charsets = true;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    b.dir.write("FIDO/" + std::to_string(i + 2) + ".msg",
                fido_msg("A", "All", "B" + std::to_string(i), cases[i] + '\0'));
  RecordingProgress p;
  EXPECT_EQ(import(b, p).imported, std::size(cases));
  EXPECT_TRUE(p.problems.empty()) << p.problems.front();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Bytes body(cases[i].begin(), cases[i].end());
    Bytes text = body;
    const bool converted = cases[i].rfind(chrs, 0) == 0;
    if (converted) {
      text.clear();
      ToCp437::open("LATIN1")->convert(body_before_nul(body), text, true);
    }
    std::vector<Bytes> want;
    for (const auto part : split_body(text, kMaxBodyBytes, converted))
      want.push_back(convert_import_text(part, converted).bytes);
    EXPECT_EQ(stored_texts(b, "B" + std::to_string(i)), want);
  }
}

TEST(ImportRun, OutgoingPrivateAndOwnMailIsLeftAndOnlyOurReturnedPostIsErased) {
  Board b;
  const std::string ours = "Hi\r\r--- Ondrix v2.1\r * Origin: My Board (2:250/17)\rSEEN-BY: 250/17";
  const std::string golded = "Hi\r--- GoldED+/LNX 1.1.5\r * Origin: Elsewhere (2:250/99)\r";
  const std::string theirs = "Hi\r--- Ondrix v2.1\r * Origin: Their Board (2:250/18)\rSEEN-BY: 250/18";
  const std::map<std::string, Bytes> files = {
      {"2.msg", fido_msg("John Doe", "All", "Ours", ours, 0x0100)},
      {"3.msg", fido_msg("John Doe", "All", "Ours, sent", ours, 0x0108)},
      {"4.msg", fido_msg("Local", "All", "Another editor's", golded, 0x0100)},
      {"5.msg", fido_msg("Sent", "All", "Another editor's, sent", golded, 0x0108)},
      {"6.msg", fido_msg("Ann", "Bob", "Private", "Your password is SECRET123.\r", 0x0001)},
      {"7.msg", fido_msg("John Doe", "All", "Ours, come back", ours + "\rSEEN-BY: 250/1\r\x01PATH: 250/1\r", 0)},
      {"8.msg", fido_msg("Remote", "All", "Their Ondrix", theirs, 0)},
  };
  for (const auto& [name, bytes] : files) b.dir.write("FIDO/" + name, bytes);
  RecordingProgress p;
  const ForumTally t = import(b, p);
  EXPECT_EQ(t.imported, 2u);
  EXPECT_EQ(t.left, 3u);  // the other editor's outgoing, the private one, our returned post
  EXPECT_EQ(t.failed, 0u);
  for (const std::string kept : {"2.msg", "3.msg", "4.msg", "6.msg"})
    EXPECT_EQ(testing::read_bytes(b.fido(kept)), files.at(kept)) << kept;
  for (const std::string gone : {"5.msg", "7.msg", "8.msg"}) EXPECT_FALSE(std::filesystem::exists(b.fido(gone))) << gone;
  ASSERT_EQ(p.problems.size(), 1u);
  EXPECT_EQ(p.problems[0], "Forum GENERAL: " + b.fido("6.msg") + " is private mail; left as it is");
  std::vector<std::string> from;
  for (const auto& m : walk_chain(b.host())) from.push_back(text_of(m.header.from()).substr(0, 6));
  EXPECT_THAT(from, ::testing::ElementsAre("SENT  ", "REMOTE"));
}

TEST(ImportRun, ReturnedPostIsRecognisedByTheForumsOwnPointAddressAndKeptWithoutDelete) {
  Board b;
  b.forum.set_delete_imported_byte(0);
  b.settings.forum_address["GENERAL"] = *config::FidoAddress::parse("21:1/100.17");
  b.dir.write("FIDO/2.msg", fido_msg("A", "All", "Ours", "x\r--- Ondrix v2.1\r * Origin: My Board (21:1/100.17)\r"));
  b.dir.write("FIDO/3.msg", fido_msg("B", "All", "Boss", "x\r--- Ondrix v2.1\r * Origin: My Board (2:250/17)\r"));
  RecordingProgress p;
  const ForumTally t = import(b, p);
  EXPECT_EQ(t.imported, 1u);
  EXPECT_EQ(t.left, 1u);
  EXPECT_TRUE(std::filesystem::exists(b.fido("2.msg")));  // DeleteImported is clear
  ASSERT_EQ(walk_chain(b.host()).size(), 1u);
  EXPECT_EQ(walk_chain(b.host())[0].header.from()[0], 'B');
}

// The host text of the one message a run imports from `body`.
std::string imported_text(Board& b, const std::string& body) {
  b.dir.write("FIDO/2.msg", fido_msg("A", "All", "S", body));
  RecordingProgress p;
  EXPECT_EQ(import(b, p).imported, 1u);
  const auto chain = walk_chain(b.host());
  std::filesystem::remove(b.host_file());
  std::filesystem::remove(b.index_file());
  if (chain.size() != 1) return "";
  std::string text = text_of(chain[0].text);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(ImportRun, TextIsReadInTheCharsetItsKludgeNames) {
  Board b;
  const struct {
    std::string body, host;
  } cases[] = {
      // UTF-8: its 0xE3 and 0x8D bytes are parts of characters; pi has no place in the base.
      {"\x01" "CHRS: UTF-8 4\rM\xC3\xBCller \xC3\xAC \xCF\x80 \xE3\x81\x8D\r"s, "M\x81ller \x8D ? ?\xE3"s},
      // CP866: capital En is 0x8D, small u 0xE3.
      {"\x01" "CHRS: CP866 2\r\x8D\xE3\r"s, "Nu\xE3"s},
      {"\x01" "CHARSET: LATIN-1\r\xFC\r"s, "\x81\xE3"s},
      // Declared CP437: 0x8D is i grave and stays, 0xE3 is pi and has no place.
      {"\x01" "CHRS: IBMPC 2\r\x81\x8D\xE3\r"s, "\x81\x8D?\xE3"s},
      {"\x01" "CHRS: CP437 2\rSEEN\x8D-BY \x8D\xE3 line\rSEEN-BY: 1/1\r"s, "SEEN\x8D-BY \x8D? line\xE3"s},
      // Letters CP437 lacks come in as their base letters.
      {"\x01" "CHRS: UTF-8 4\rP\xC5\x99\xC3\xADli\xC5\xA1 \xC4\x8C" "erm\xC3\xA1k\r"s, "Pr\xA1lis Cerm\xA0k\xE3"s},
      // No kludge, or a charset iconv does not know: the bytes as they came.
      {"\x81\x8D\xE3\r"s, "\x81\xE3\xE3"s},
      {"\x01" "CHRS: KLINGON 1\r\x81\x8D\r"s, "\x81\xE3"s},
  };
  for (const auto& c : cases) EXPECT_EQ(imported_text(b, c.body), c.host) << c.body;
  b.settings.charsets = false;
  EXPECT_EQ(imported_text(b, "\x01" "CHRS: UTF-8 4\r\xC3\xBC\x8D\r"s), "\xC3\xBC\xE3"s);
}

TEST(ImportRun, NamesAndSubjectOfAConvertedTextAreConvertedToo) {
  Board b;
  b.dir.write("FIDO/2.msg", fido_msg("J\xC3\xBCrgen M\xC3\xBCller", "All", "\xC3\x9C" "ber \xCF\x80",
                                     "\x01" "CHRS: UTF-8 4\rHi\r"));
  RecordingProgress p;
  EXPECT_EQ(import(b, p).imported, 1u);
  ASSERT_EQ(p.imports.size(), 1u);
  EXPECT_EQ(p.imports[0].from, "J\x81rgen M\x81ller");  // as the window shows it, in CP437
  const auto chain = walk_chain(b.host());
  ASSERT_EQ(chain.size(), 1u);
  // Upper case touches ASCII letters only.
  EXPECT_EQ(text_of(chain[0].header.from()), padded("J\x81RGEN M\x81LLER", 25));
  EXPECT_EQ(text_of(chain[0].header.subject()), padded("\x9A" "BER ?", 25));
}

TEST(ImportRun, ConvertedLongTextIsSplitWithNothingLostAtTheCuts) {
  Board b;
  // 3,000 two-byte characters a line, well past one host message.
  std::string line;
  for (int i = 0; i < 30; ++i) line += "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC \xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC ";
  std::string body = "\x01" "CHRS: UTF-8 4\r";
  for (int i = 0; i < 60; ++i) body += line + "\r";
  b.dir.write("FIDO/2.msg", fido_msg("A", "All", "S", body));
  RecordingProgress p;
  EXPECT_EQ(import(b, p).imported, 1u);
  std::size_t umlauts = 0;
  for (const auto& m : walk_chain(b.host()))
    for (std::uint8_t c : m.text) {
      umlauts += c == 0x81;
      EXPECT_TRUE(c == 0x81 || c == ' ' || c == 0xE3) << int(c);
    }
  EXPECT_EQ(umlauts, 60u * 30u * 9u);
  EXPECT_GT(walk_chain(b.host()).size(), 1u);
}

TEST(ImportRun, BadMessageFilesAreReportedAndLeftWhileTheRunGoesOn) {
  Board b;
  const Bytes short_file(100, 'x');
  const Bytes unreadable = fido_msg("A", "B", "Locked", "x\r");
  b.dir.write("FIDO/2.msg", short_file);
  b.dir.write("FIDO/3.msg", unreadable);
  b.dir.write("FIDO/4.msg", fido_msg("Good", "All", "Fine", "ok\r"));
  ::chmod(b.fido("3.msg").c_str(), 0);
  open_to_all(b);

  const int status = import_unprivileged(b);
  EXPECT_EQ(status, 12);  // one imported, two failures
  EXPECT_THAT(saved_problems(b), AllOf(HasSubstr("Forum GENERAL: "), HasSubstr(b.fido("2.msg")),
                              HasSubstr("shorter than its 190-byte header"), HasSubstr(b.fido("3.msg"))));
  EXPECT_EQ(testing::read_bytes(b.fido("2.msg")), short_file);
  ::chmod(b.fido("3.msg").c_str(), 0644);
  EXPECT_EQ(testing::read_bytes(b.fido("3.msg")), unreadable);
  EXPECT_FALSE(std::filesystem::exists(b.fido("4.msg")));
}

TEST(ImportRun, ForumLevelFailuresAreReportedAndKeepTheMessageFiles) {
  struct Case {
    const char* name;
    std::function<void(Board&)> setup;
    const char* problem;
    std::uint32_t imported;
  };
  const std::vector<Case> cases = {
      {"index number below 0",
       [](Board& b) {
         b.dir.write("HOST/GENERAL.MSG", base_block(2, 5, 1));
         b.dir.write("HOST/GENERAL.MSG.NDX", Bytes{});
       },
       "index record number falls below 0", 0},
      {"message file shorter than 127 bytes",
       [](Board& b) { b.dir.write("HOST/GENERAL.MSG", Bytes(40, 0)); }, "shorter than 127 bytes", 0},
      {"host path through a regular file",
       [](Board& b) {
         b.dir.write("NOTADIR", "x");
         b.forum.set_host_path(b.dir / "NOTADIR/");
       },
       "NOTADIR", 0},
      {"missing FidoNet directory",
       [](Board& b) { b.forum.set_fido_path(b.dir / "NOWHERE/"); }, "NOWHERE", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    c.setup(b);
    b.dir.write("FIDO/2.msg", fido_msg("A", "B", "C", "text\r"));
    RecordingProgress p;
    const ForumTally t = import(b, p);
    EXPECT_EQ(t.imported, c.imported);
    EXPECT_EQ(t.failed, 1u);
    ASSERT_EQ(p.problems.size(), 1u);
    EXPECT_THAT(p.problems[0], AllOf(HasSubstr("Forum GENERAL: "), HasSubstr(c.problem)));
    EXPECT_EQ(std::filesystem::exists(b.fido("2.msg")), c.imported == 0);
    EXPECT_EQ(p.ends, 1);
  }
}

// An index the board keeps but the run cannot write: storing messages the
// board then cannot reach (and erasing their files) would lose them.
TEST(ImportRun, IndexThatCannotBeOpenedStopsTheForumBeforeAnyMessage) {
  Board b;
  const Bytes base = base_block(0, 0, 0);
  b.dir.write("HOST/GENERAL.MSG", base);
  b.dir.write("HOST/GENERAL.MSG.NDX", Bytes{});
  b.dir.write("FIDO/2.msg", fido_msg("A", "B", "C", "text\r"));
  open_to_all(b);
  ::chmod(b.index_file().c_str(), 0444);
  const int status = import_unprivileged(b);
  EXPECT_EQ(status, 1);
  EXPECT_THAT(saved_problems(b), AllOf(HasSubstr("Forum GENERAL: "), HasSubstr(b.index_file())));
  EXPECT_EQ(b.host(), base);
  EXPECT_TRUE(std::filesystem::exists(b.fido("2.msg")));
}

// The disk fills up in the middle of a message: that message and the ones
// after it stay as files, and the next run repairs the cut and stores them.
TEST(ImportRun, FullDiskStopsTheForumAndTheNextRunCompletesIt) {
  Board b;
  for (int n = 2; n <= 4; ++n)
    b.dir.write("FIDO/" + std::to_string(n) + ".msg",
                fido_msg("Writer", "All", "Number " + std::to_string(n), std::string(200, 'a' + static_cast<char>(n)) + "\r"));
  std::filesystem::permissions(b.dir.path(), std::filesystem::perms::all);
  const int status = testing::run_in_child(
      [&] {
        RecordingProgress p;
        const ForumTally t = import(b, p);
        const bool named = p.problems.size() == 1 && p.problems[0].find(b.host_file()) != std::string::npos;
        return static_cast<int>(t.imported * 10 + t.failed) + (named ? 0 : 100);
      }, {.unprivileged = false, .file_size_limit = 700});  // the second message's blocks end at 896
  EXPECT_EQ(status, 11);
  EXPECT_FALSE(std::filesystem::exists(b.fido("2.msg")));
  EXPECT_TRUE(std::filesystem::exists(b.fido("3.msg")));
  EXPECT_EQ(BaseHeader::from_bytes(b.host()).count(), 1.0);

  RecordingProgress p;
  EXPECT_EQ(import(b, p).imported, 2u);
  EXPECT_TRUE(p.problems.empty());
  bool whole = false;
  const auto chain = walk_chain(b.host(), &whole);
  EXPECT_TRUE(whole);
  const Bytes host = b.host();
  const Bytes index = b.index();
  ASSERT_EQ(index.size(), 12u);
  std::vector<std::string> reachable;
  for (std::size_t r = 0; r < 3; ++r) {
    const double block = mbf_to_double(std::span<const std::uint8_t, 4>(index.data() + r * 4, 4));
    const HostHeader h = testing::from_bytes<HostHeader>(slice(host, (static_cast<std::size_t>(block) - 1) * 128, 128));
    EXPECT_EQ(h.number(), static_cast<double>(r + 1));
    reachable.push_back(text_of(h.subject()).substr(0, 8));
  }
  EXPECT_THAT(reachable, ::testing::ElementsAre("NUMBER 2", "NUMBER 3", "NUMBER 4"));
}

TEST(ImportRun, ForumHeldByAnotherRunIsReportedBusy) {
  Board b;
  b.dir.write("HOST/GENERAL.MSG", base_block(0, 0, 0));
  b.dir.write("HOST/GENERAL.MSG.NDX", Bytes{});
  b.dir.write("FIDO/2.msg", fido_msg("A", "B", "C", "text\r"));
  const Bytes before = b.host();
  while_locked_elsewhere(b.host_file(), [&] {
    RecordingProgress p;
    const ForumTally t = import(b, p);
    EXPECT_EQ(t.imported, 0u);
    EXPECT_EQ(t.failed, 1u);
    ASSERT_EQ(p.problems.size(), 1u);
    EXPECT_THAT(p.problems[0], AllOf(HasSubstr("GENERAL"), HasSubstr("busy"), HasSubstr(b.host_file())));
  });
  EXPECT_EQ(b.host(), before);
  EXPECT_TRUE(std::filesystem::exists(b.fido("2.msg")));
  RecordingProgress p;
  EXPECT_EQ(import(b, p).imported, 1u);  // free again
}

// A pass holding forums for one commit ends them before it waits for a
// base another process holds: their messages are in, their files gone,
// their records erased and their lines told while it waits.
TEST(ImportRun, HeldForumsEndBeforeThePassWaitsForABusyBase) {
  Board b;
  b.dir.write("FIDO/2.msg", fido_msg("A", "B", "One", "text\r"));
  b.dir.write("FIDO/3.msg", fido_msg("A", "B", "Two", "text\r"));
  b.dir.mkdir("FIDO_BUSY");
  b.dir.write("FIDO_BUSY/2.msg", fido_msg("A", "B", "Busy", "text\r"));
  b.dir.write("HOST/BUSY.MSG", base_block(0, 0, 0));
  config::ForumRecord busy = b.forum;
  busy.set_area_name("BUSY");
  busy.set_msg_file_name("BUSY.MSG");
  busy.set_fido_path(b.dir / "FIDO_BUSY/");
  struct Watch : RecordingProgress {
    const Board* board = nullptr;
    std::vector<std::string> ended;
    int waits = 0;
    bool general_done_while_waiting = true;
    void waiting() override {
      ++waits;
      general_done_while_waiting = general_done_while_waiting && walk_chain(board->host()).size() == 2 &&
                                   !std::filesystem::exists(board->fido("2.msg")) &&
                                   !std::filesystem::exists(board->host_file() + ".ONDRIX-IN") &&
                                   ended == std::vector<std::string>{"GENERAL"};
    }
    void end(const ForumTally& t) override {
      RecordingProgress::end(t);
      ended.push_back(area);
    }
  } p;
  p.board = &b;
  while_locked_elsewhere(b.dir / "HOST/BUSY.MSG", [&] {
    ImportPass pass(b.settings, p);
    pass.add(b.forum);
    pass.add(busy);
    pass.end_all();
    const std::vector<ForumTally> t = pass.take_ended();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].imported, 2u);
    EXPECT_EQ(t[1].failed, 1u);
  });
  EXPECT_GT(p.waits, 0);
  EXPECT_TRUE(p.general_done_while_waiting);
  EXPECT_THAT(p.ended, ::testing::ElementsAre("GENERAL", "BUSY"));
  EXPECT_TRUE(std::filesystem::exists(b.dir / "FIDO_BUSY/2.msg"));
}

// Groups whose commit goes on while the next group is worked: every
// forum's messages land once, its files and record go, and the forums end
// in list order, each with its own tally.
TEST(ImportRun, GroupsCommittingBesideTheNextEndEveryForumOnceInOrder) {
  Board b;
  b.settings.batch_files = 4;  // a group of two forums, then the next
  b.dir.mkdir("STATE");
  b.settings.state_dir = b.dir / "STATE";
  b.settings.dupes = true;
  std::vector<config::ForumRecord> forums;
  std::vector<std::string> names;
  for (int f = 0; f < 7; ++f) {
    const std::string name = "F" + std::to_string(f);
    b.dir.mkdir("FIDO_" + name);
    for (int n = 2; n < 2 + 2 + f % 2; ++n)
      b.dir.write("FIDO_" + name + "/" + std::to_string(n) + ".msg", fido_msg("A", "B", name + " " + std::to_string(n), "text\r"));
    config::ForumRecord r = b.forum;
    r.set_area_name(name);
    r.set_msg_file_name(name + ".MSG");
    r.set_fido_path(b.dir / ("FIDO_" + name + "/"));
    forums.push_back(r);
    names.push_back(name);
  }
  struct Order : RecordingProgress {
    std::vector<std::string> ended;
    std::vector<std::uint32_t> imported;
    void end(const ForumTally& t) override {
      RecordingProgress::end(t);
      ended.push_back(area);
      imported.push_back(t.imported);
    }
  } p;
  {
    ImportPass pass(b.settings, p);
    for (const config::ForumRecord& f : forums) pass.add(f);
    pass.end_all();
  }
  EXPECT_THAT(p.problems, ::testing::IsEmpty());
  EXPECT_THAT(p.ended, ::testing::ElementsAreArray(names));
  for (int f = 0; f < 7; ++f) {
    SCOPED_TRACE(names[static_cast<std::size_t>(f)]);
    const std::string host = b.dir / ("HOST/F" + std::to_string(f) + ".MSG");
    EXPECT_EQ(p.imported[static_cast<std::size_t>(f)], static_cast<std::uint32_t>(2 + f % 2));
    EXPECT_EQ(walk_chain(testing::read_bytes(host)).size(), static_cast<std::size_t>(2 + f % 2));
    EXPECT_TRUE(std::filesystem::is_empty(b.dir / ("FIDO_F" + std::to_string(f))));
    EXPECT_FALSE(std::filesystem::exists(host + ".ONDRIX-IN"));
  }
}

// Two forums of one FidoNet directory, or of one base, are never held
// together: the second would store the first's files again, or cut off
// the first's batch before it counts. Each message lands once.
TEST(ImportRun, ForumsSharingADirectoryOrABaseEachImportOnce) {
  Board b;
  b.dir.mkdir("FIDO_B");
  for (int n = 2; n <= 4; ++n) b.dir.write("FIDO/" + std::to_string(n) + ".msg", fido_msg("A", "B", "Shared " + std::to_string(n), "text\r"));
  b.dir.write("FIDO_B/2.msg", fido_msg("A", "B", "Own", "text\r"));
  config::ForumRecord same_dir = b.forum;  // GENERAL's directory, a base of its own
  same_dir.set_area_name("SAMEDIR");
  same_dir.set_msg_file_name("SAMEDIR.MSG");
  config::ForumRecord same_base = b.forum;  // GENERAL's base, a directory of its own
  same_base.set_area_name("SAMEBASE");
  same_base.set_fido_path(b.dir / "FIDO_B/");
  RecordingProgress p;
  {
    ImportPass pass(b.settings, p);
    for (const config::ForumRecord* f : {&b.forum, &same_dir, &same_base}) pass.add(*f);
    pass.end_all();
  }
  EXPECT_THAT(p.problems, ::testing::IsEmpty());
  std::multiset<std::string> subjects;
  for (const auto& m : walk_chain(b.host())) {
    std::string subject = text_of(m.header.subject());
    subjects.insert(subject.erase(subject.find_last_not_of(' ') + 1));
  }
  EXPECT_THAT(subjects, ::testing::ElementsAre("OWN", "SHARED 2", "SHARED 3", "SHARED 4"));
  EXPECT_EQ(BaseHeader::from_bytes(b.host()).count(), 4.0);
  const std::string other = b.dir / "HOST/SAMEDIR.MSG";
  EXPECT_TRUE(!std::filesystem::exists(other) || walk_chain(testing::read_bytes(other)).empty());
  EXPECT_TRUE(std::filesystem::is_empty(b.dir / "FIDO") && std::filesystem::is_empty(b.dir / "FIDO_B"));
}

// A run killed at any moment and run again loses nothing and doubles nothing.
TEST(ImportRun, KilledAnywhereAndRunAgainLosesNoMessage) {
  constexpr int kFiles = 300;
  auto fill = [](Board& b) {
    for (int n = 2; n < 2 + kFiles; ++n) {
      std::string body;
      const int lines = (n % 37 == 0) ? 1500 : 1 + n % 40;  // a few need several parts
      for (int i = 0; i < lines; ++i) body += "File " + std::to_string(n) + " line " + std::to_string(i) + "\r";
      b.dir.write("FIDO/" + std::to_string(n) + ".msg", fido_msg("Someone", "All", "M" + std::to_string(n), body));
    }
  };
  // What each file should become, from one clean run.
  std::map<std::string, std::vector<Bytes>> reference;
  std::chrono::nanoseconds clean_time{};
  {
    Board b;
    fill(b);
    RecordingProgress p;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(import(b, p).imported, static_cast<std::uint32_t>(kFiles));
    clean_time = std::chrono::steady_clock::now() - start;
    for (const auto& m : walk_chain(b.host())) reference[text_of(m.header.subject())].push_back(m.text);
  }

  constexpr int kKills = 24;
  int interrupted = 0;
  for (int k = 0; k < kKills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    Board b;
    fill(b);
    // A run that ends before its kill (a loaded machine that got faster)
    // shortens the later ones.
    if (killed_while_running(clean_time * k * 3 / (2 * kKills), [&] {
          RecordingProgress p;
          import(b, p);
        }))
      ++interrupted;
    else
      clean_time = clean_time * 2 / 3;

    RecordingProgress again;
    import(b, again);
    EXPECT_TRUE(again.problems.empty()) << again.problems.front();

    const Bytes host = b.host();
    bool whole = false;
    walk_chain(host, &whole);
    EXPECT_TRUE(whole) << "the block chain is broken";
    const BaseHeader top = BaseHeader::from_bytes(host);
    const Bytes index = b.index();
    ASSERT_GE(top.low(), 1.0);
    ASSERT_EQ(index.size(), static_cast<std::size_t>(top.count()) * 4);
    EXPECT_EQ(top.high() - top.low() + 1, top.count());
    std::map<std::string, std::multiset<Bytes>> found;
    for (std::size_t r = 0; r < index.size() / 4; ++r) {
      const double block = mbf_to_double(std::span<const std::uint8_t, 4>(index.data() + r * 4, 4));
      const std::size_t at = (static_cast<std::size_t>(block) - 1) * 128;
      ASSERT_LE(at + 128, host.size());
      const HostHeader h = testing::from_bytes<HostHeader>(host, at);
      EXPECT_EQ(h.number(), top.low() + static_cast<double>(r));
      ASSERT_LE(at + 128 + h.text_blocks() * 128, host.size());
      found[text_of(h.subject())].insert(slice(host, at + 128, h.text_blocks() * 128));
    }
    int doubled = 0;
    for (const auto& [subject, parts] : reference) {
      SCOPED_TRACE(subject);
      const auto& got = found[subject];
      for (const Bytes& part : parts) EXPECT_GE(got.count(part), 1u) << "a part is missing";
      if (got.size() > parts.size()) ++doubled;
      for (const Bytes& g : got) EXPECT_NE(std::find(parts.begin(), parts.end(), g), parts.end());
    }
    EXPECT_EQ(found.size(), reference.size());
    EXPECT_EQ(doubled, 0);
    EXPECT_TRUE(fido_directory_is_empty(b));
  }
  EXPECT_GE(interrupted, kKills / 4);
}

// A tosser writing a .msg in place (open with O_TRUNC, then pieces with
// pauses) while the import runs: nothing of it is stored short, and it is
// taken whole, now or by the next run.
struct SlowWriter {
  pid_t pid = -1;
  // Writes `bytes` to `path` in pieces of `piece` bytes, `pause` apart, then
  // waits for a byte on the returned pipe before closing the file.
  SlowWriter(const std::string& path, const Bytes& bytes, std::size_t piece, std::chrono::milliseconds pause) {
    if (::pipe(hold) != 0 || ::pipe(opened) != 0) throw std::runtime_error("pipe");
    pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      char c = 'o';
      if (fd < 0 || ::write(opened[1], &c, 1) != 1) ::_exit(1);
      for (std::size_t at = 0; at < bytes.size(); at += piece) {
        if (::write(fd, bytes.data() + at, std::min(piece, bytes.size() - at)) < 0) ::_exit(2);
        std::this_thread::sleep_for(pause);
      }
      if (::read(hold[0], &c, 1) != 1) ::_exit(3);
      ::close(fd);
      ::_exit(0);
    }
    char c = 0;
    if (::read(opened[0], &c, 1) != 1) throw std::runtime_error("writer did not start");
  }
  void finish() {
    if (pid < 0) return;
    char c = 'f';
    if (::write(hold[1], &c, 1) != 1) ADD_FAILURE() << "writer gone";
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    pid = -1;
  }
  ~SlowWriter() {
    finish();
    for (int fd : {hold[0], hold[1], opened[0], opened[1]}) ::close(fd);
  }
  int hold[2]{-1, -1};
  int opened[2]{-1, -1};
};

std::string long_body(char c) {
  std::string body;
  for (int line = 0; line < 400; ++line) body += std::string(60, c) + "\r";  // about 24 KB, two host messages
  return body;
}

// The texts of the message "Slow" as a run stores `file` with nobody
// writing it; empty when the run did not store it.
std::vector<Bytes> slow_texts_stored_alone(const Bytes& file) {
  Board clean;
  clean.dir.write("FIDO/3.msg", file);
  RecordingProgress p;
  if (import(clean, p).imported != 1u) return {};
  return stored_texts(clean, "SLOW");
}

TEST(ImportRun, FileStillBeingWrittenIsTakenOnlyWhole) {
  struct Case {
    const char* name;
    bool unprivileged;  // no lease to be had: the settle time decides
  };
  for (const Case c : {Case{"a lease shows the writer", false}, Case{"no lease: size and time must stand", true}}) {
    SCOPED_TRACE(c.name);
    // What the file becomes, stored by a run with nobody writing.
    const Bytes whole = fido_msg("Tosser", "All", "Slow", long_body('s'));
    const std::vector<Bytes> reference = slow_texts_stored_alone(whole);
    ASSERT_FALSE(reference.empty());
    Board b;
    b.settings.settle_ms = 300;
    b.dir.write("FIDO/2.msg", fido_msg("A", "All", "Before", "first\r"));
    b.dir.write("FIDO/4.msg", fido_msg("B", "All", "After", std::string("last\r") + '\0'));
    open_to_all(b);
    {
      SlowWriter writer(b.fido("3.msg"), whole, 4096, std::chrono::milliseconds(40));
      if (c.unprivileged) {
        EXPECT_EQ(import_unprivileged(b), 20);  // 2 and 4, nothing failed
      } else {
        RecordingProgress p;
        const ForumTally t = import(b, p);
        EXPECT_EQ(t.imported, 2u);
        EXPECT_EQ(t.left, 1u);
      }
      EXPECT_TRUE(stored_texts(b, "SLOW").empty()) << "a part of the file being written was stored";
      EXPECT_TRUE(std::filesystem::exists(b.fido("3.msg")));
      writer.finish();
    }
    if (c.unprivileged) ::utimensat(AT_FDCWD, b.fido("3.msg").c_str(), nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(c.unprivileged ? 350 : 0));
    const int again = c.unprivileged ? import_unprivileged(b) : [&] {
      RecordingProgress p;
      return static_cast<int>(import(b, p).imported * 10);
    }();
    EXPECT_EQ(again, 10);
    EXPECT_EQ(stored_texts(b, "SLOW"), reference);
    EXPECT_TRUE(fido_directory_is_empty(b));
  }
}

// Whether /proc/locks shows a lease on the file with inode `inode` being
// broken: a writer is waiting in open() for its holder to let go.
bool lease_breaking(ino_t inode) {
  const Bytes locks = testing::read_bytes("/proc/locks");
  const std::string text(locks.begin(), locks.end());
  const std::string where = ":" + std::to_string(inode) + " ";
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (line.find("LEASE") != std::string::npos && line.find("BREAKING") != std::string::npos &&
        line.find(where) != std::string::npos)
      return true;
    at = end + 1;
  }
  return false;
}

// A writer that opens a .msg while the import reads it, and rewrites it
// (longer, other text). With a lease the writer waits until the file is
// closed, and its lease break neither ends the run nor lets it in mid-read;
// without one it writes at once. Either way the old text is not kept (the
// file changed after it was read) and the next run takes the new text whole.
TEST(ImportRun, WriterOpeningTheFileWhileItIsReadGetsNothingStoredShort) {
  // Past the first read of the body, so the rest is read after the writer came.
  const Bytes before = fido_msg("Tosser", "All", "Slow", lines_of('s', 1700) + '\0');
  const Bytes after = fido_msg("Tosser", "All", "Slow", lines_of('t', 1701) + '\0');
  const std::vector<Bytes> reference = slow_texts_stored_alone(after);
  ASSERT_EQ(reference.size(), 9u);
  struct Rewrite : RecordingProgress {
    Board* b = nullptr;
    const Bytes* text = nullptr;
    bool lease = false;
    pid_t writer = -1;
    int go[2]{-1, -1};
    bool waited = false;  // the writer was seen waiting for the lease
    // Forked before the import opens anything: a child forked later would
    // share the open file, and with it the lease it waits for.
    void start_writer() {
      ASSERT_EQ(::pipe(go), 0);
      const std::string path = b->fido("3.msg");
      writer = testing::start_child([&] {
        char c = 0;
        if (::read(go[0], &c, 1) != 1) return 3;
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        if (fd < 0 || ::write(fd, text->data(), text->size()) != static_cast<ssize_t>(text->size())) return 1;
        return ::close(fd) == 0 ? 0 : 2;
      });
    }
    ~Rewrite() override {
      for (int fd : go) ::close(fd);
      if (writer > 0) testing::wait_child(writer);
    }
    void importing(const ImportItem& item) override {
      RecordingProgress::importing(item);
      if (item.file_number == 3 && !lease) {
        b->dir.write("FIDO/3.msg", *text);
      } else if (item.file_number == 3) {
        struct stat st {};
        ASSERT_EQ(::stat(b->fido("3.msg").c_str(), &st), 0);
        ASSERT_EQ(::write(go[1], "w", 1), 1);
        for (int i = 0; i < 500 && !waited; ++i) {
          waited = lease_breaking(st.st_ino);
          if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        int status = 0;
        EXPECT_EQ(::waitpid(writer, &status, WNOHANG), 0) << "the writer got in while the file was read";
      } else if (item.file_number == 4 && writer > 0) {
        // File 3 is closed now: its writer goes on and ends.
        EXPECT_EQ(testing::wait_child(writer), 0);
        writer = -1;
      }
    }
  };
  for (const bool lease : {true, false}) {
    SCOPED_TRACE(lease ? "a lease makes the writer wait" : "no lease: the writer writes at once");
    Board b;
    b.dir.write("FIDO/2.msg", fido_msg("A", "All", "Before", "first\r"s + '\0'));
    b.dir.write("FIDO/3.msg", before);
    b.dir.write("FIDO/4.msg", fido_msg("B", "All", "After", "last\r"s + '\0'));
    open_to_all(b);
    ::chmod(b.fido("3.msg").c_str(), 0666);
    Rewrite p;
    p.b = &b;
    p.text = &after;
    p.lease = lease;
    if (lease) {
      p.start_writer();
      const ForumTally t = import(b, p);
      EXPECT_TRUE(p.waited) << "no lease was held while the file was read";
      EXPECT_TRUE(p.problems.empty()) << p.problems.front();
      EXPECT_GE(t.left, 1u);
      EXPECT_EQ(t.imported + t.left, 3u);
    } else {
      const int imported = testing::run_in_child(
          [&] {
            const ForumTally t = import(b, p);
            return static_cast<int>(t.imported * 10 + t.failed);
          }, {.unprivileged = true});
      EXPECT_GE(imported, 10);
      EXPECT_LE(imported, 20);
      EXPECT_EQ(imported % 10, 0);
    }
    EXPECT_TRUE(stored_texts(b, "SLOW").empty()) << "the text read before the writer came was kept";
    EXPECT_EQ(testing::read_bytes(b.fido("3.msg")), after);

    RecordingProgress again;
    import(b, again);
    EXPECT_EQ(stored_texts(b, "SLOW"), reference);
    EXPECT_EQ(stored_texts(b, "BEFORE").size(), 1u);
    EXPECT_EQ(stored_texts(b, "AFTER").size(), 1u);
    EXPECT_TRUE(fido_directory_is_empty(b));
  }
}

// As a tosser rewrites a file: the same inode, opened with O_TRUNC.
void rewrite_in_place(const std::string& path, const Bytes& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::close(fd);
}

// Without a lease (the run is not the files' owner) a file is taken only
// once it has stood for the settle time, and only if it is still the same
// after the read: its size, its time and its change time (which no writer
// can set back). A root helper changes file 3 once its head is read and
// before the rest is; the run says once that it has no leases.
TEST(ImportRun, WithoutALeaseAFileChangedDuringTheReadIsLeftForTheNextRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the import as another user than the files' owner";
  const Bytes before = fido_msg("Tosser", "All", "Slow", lines_of('s', 1700) + '\0');
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;  // done to 3.msg as root
    Bytes after;                                     // what 3.msg then holds
  };
  Bytes same_size = before;
  std::fill(same_size.end() - 1000, same_size.end() - 1, std::uint8_t{'t'});
  const Bytes longer = fido_msg("Tosser", "All", "Slow", lines_of('s', 1701) + '\0');
  const std::vector<Case> cases = {
      {"touched", [](const std::string& path) { ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }, before},
      {"rewritten in place, its time set back",
       [&](const std::string& path) {
         struct stat st {};
         ::stat(path.c_str(), &st);
         rewrite_in_place(path, same_size);
         const timespec times[2] = {st.st_atim, st.st_mtim};
         ::utimensat(AT_FDCWD, path.c_str(), times, 0);
       },
       same_size},
      {"grown", [&](const std::string& path) { rewrite_in_place(path, longer); }, longer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Bytes> reference = slow_texts_stored_alone(c.after);
    ASSERT_FALSE(reference.empty());
    Board b;
    b.dir.write("FIDO/2.msg", fido_msg("A", "All", "Before", "first\r"s + '\0'));
    b.dir.write("FIDO/3.msg", before);
    b.dir.write("FIDO/4.msg", fido_msg("B", "All", "After", "last\r"s + '\0'));
    open_to_all(b);
    int go[2], done[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t helper = testing::start_child([&] {
      char x = 0;
      if (::read(go[0], &x, 1) != 1) return 1;
      c.change(b.fido("3.msg"));
      return ::write(done[1], "d", 1) == 1 ? 0 : 2;
    });
    struct ChangeThree : RecordingProgress {
      int go = -1, done = -1;
      void importing(const ImportItem& item) override {
        RecordingProgress::importing(item);
        char x = 0;
        if (item.file_number == 3 && (::write(go, "g", 1) != 1 || ::read(done, &x, 1) != 1)) std::abort();
      }
    };
    const int first = testing::run_in_child(
        [&] {
          ChangeThree p;
          p.go = go[1];
          p.done = done[0];
          const ForumTally t = import(b, p);
          save_problems(b, p);
          return static_cast<int>(t.imported * 10 + t.failed + (t.left == 1 ? 100 : 0));
        }, {.unprivileged = true});
    EXPECT_EQ(testing::wait_child(helper), 0);
    for (int fd : {go[0], go[1], done[0], done[1]}) ::close(fd);
    EXPECT_EQ(first, 120) << "2 and 4 imported, 3 left, nothing failed";
    EXPECT_TRUE(stored_texts(b, "SLOW").empty()) << "the text read while it changed was kept";
    EXPECT_EQ(testing::read_bytes(b.fido("3.msg")), c.after);
    const std::string told = saved_problems(b);
    const std::size_t at = told.find("no read lease on ");
    ASSERT_NE(at, std::string::npos) << told;
    EXPECT_EQ(told.find("no read lease", at + 1), std::string::npos) << "said more than once";
    EXPECT_THAT(told, AllOf(HasSubstr(std::strerror(EACCES)), HasSubstr("Run ondrix as the tosser's user")));

    // The next run waits for the file to stand its settle time and takes it whole.
    EXPECT_EQ(import_unprivileged(b), 10);
    EXPECT_EQ(stored_texts(b, "SLOW"), reference);
    EXPECT_EQ(stored_texts(b, "BEFORE").size(), 1u);
    EXPECT_TRUE(fido_directory_is_empty(b));
  }
}

// A special file renamed over a listed .msg between the listing and its turn:
// it is opened without following links or waiting, found out, and left.
TEST(ImportRun, SpecialFileSwappedInAfterTheListingIsReportedAndLeft) {
  struct Swap : RecordingProgress {
    Board* b = nullptr;
    void importing(const ImportItem& item) override {
      RecordingProgress::importing(item);
      if (item.file_number != 2) return;
      const std::string fifo = b->dir / "FIDO/fifo";
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
      std::filesystem::rename(fifo, b->fido("4.msg"));
      std::filesystem::remove(b->fido("3.msg"));
      std::filesystem::create_symlink("/etc/passwd", b->fido("3.msg"));
    }
  };
  Board b;
  for (int n = 2; n <= 5; ++n)
    b.dir.write("FIDO/" + std::to_string(n) + ".msg", fido_msg("A", "All", "S" + std::to_string(n), "text\r"));
  Swap p;
  p.b = &b;
  const ForumTally t = import(b, p);
  EXPECT_EQ(t.imported, 2u);  // 2 and 5
  EXPECT_EQ(t.failed, 2u);
  EXPECT_THAT(p.problems, ::testing::UnorderedElementsAre(AllOf(HasSubstr(b.fido("3.msg")), HasSubstr("symbolic link")),
                                                          AllOf(HasSubstr(b.fido("4.msg")), HasSubstr("FIFO"))));
  EXPECT_TRUE(std::filesystem::is_symlink(b.fido("3.msg")));
  EXPECT_TRUE(std::filesystem::is_fifo(b.fido("4.msg")));
  for (const auto& m : walk_chain(b.host())) EXPECT_EQ(text_of(m.header.from()).substr(0, 4), "A   ");
}

// With DeleteImported set, a directory this run cannot erase in would have
// every message stored again by every run.
TEST(ImportRun, DirectoryThatCannotBeErasedInStopsTheForumWhenFilesAreToGo) {
  for (const bool erase : {true, false}) {
    SCOPED_TRACE(erase ? "DeleteImported" : "files kept");
    Board b;
    b.forum.set_delete_imported_byte(erase ? 1 : 0);
    b.dir.write("FIDO/2.msg", fido_msg("A", "All", "One", "text\r"));
    b.dir.write("FIDO/3.msg", fido_msg("A", "All", "Two", "text\r"));
    open_to_all(b);
    ::chmod((b.dir / "FIDO").c_str(), 0555);
    EXPECT_EQ(import_unprivileged(b), erase ? 1 : 20);
    if (erase) {
      EXPECT_THAT(saved_problems(b), AllOf(HasSubstr(b.dir / "FIDO/"), HasSubstr("nothing imported")));
      EXPECT_EQ(walk_chain(b.host()).size(), 0u);
    }
    EXPECT_TRUE(std::filesystem::exists(b.fido("2.msg")));
  }
}

// A base grown past 2^24 blocks: the next header's block number would not be
// exact in the index's MBF, so nothing more is stored and the file stays.
TEST(ImportRun, MessageWhoseBlockNumberDoesNotFitTheIndexIsRefused) {
  Board b;
  b.dir.write("HOST/GENERAL.MSG", base_block(1, 1, 1));
  {
    platform::File f(b.host_file(), platform::File::Mode::ReadWrite);
    f.write_at((16777216ull - 2) * 128, host_message(1, "A", "ONE", "x", false));  // blocks 2^24-1 and 2^24
  }
  b.dir.write("HOST/GENERAL.MSG.NDX", mbf_bytes(16777216 - 1));
  b.dir.write("FIDO/2.msg", fido_msg("A", "All", "Too far", "text\r"));
  RecordingProgress p;
  const ForumTally t = import(b, p);
  EXPECT_EQ(t.imported, 0u);
  EXPECT_EQ(t.failed, 1u);
  ASSERT_EQ(p.problems.size(), 1u);
  EXPECT_THAT(p.problems[0], AllOf(HasSubstr("16777217"), HasSubstr(b.host_file())));
  EXPECT_TRUE(std::filesystem::exists(b.fido("2.msg")));
  EXPECT_EQ(std::filesystem::file_size(b.host_file()), 16777216ull * 128);
  EXPECT_EQ(b.index(), mbf_bytes(16777216 - 1));
}

}  // namespace
}  // namespace ondrix::exchange

namespace ondrix::exchange {
namespace {

TEST(ImportRun, DupesAreKnownAcrossRunsAndByTheMsgidOfWhatWeExported) {
  Board b;
  b.settings.dupes = true;
  b.settings.state_dir = b.dir.path();
  const Bytes with_msgid = fido_msg("Ann", "All", "One", "\x01MSGID: 2:5020/1 0000abcd\rHello\rSEEN-BY: 5020/1\r");
  const Bytes plain = fido_msg("Bob", "All", "Two", "Hi\rSEEN-BY: 5020/1\r");
  b.dir.write("FIDO/2.msg", with_msgid);
  b.dir.write("FIDO/3.msg", plain);
  b.dir.write("FIDO/4.msg", with_msgid);  // a second copy in the same run, not yet committed
  RecordingProgress first;
  const ForumTally t1 = import(b, first);
  EXPECT_EQ(t1.imported, 2u);
  EXPECT_EQ(t1.dupes, 1u);
  EXPECT_FALSE(std::filesystem::exists(b.fido("4.msg")));

  // The same two by another route, and one with a MSGID we exported earlier.
  b.dir.write("FIDO/2.msg", fido_msg("Ann", "All", "One, again", "\x01MSGID: 2:5020/1 0000abcd\rHello\rSEEN-BY: 250/1\r"));
  b.dir.write("FIDO/3.msg", fido_msg("Bob", "All", "Two", "Hi\rSEEN-BY: 250/1 5020/1\r\x01PATH: 250/1\r"));
  b.dir.write("FIDO/4.msg", fido_msg("John", "All", "Ours", "\x01MSGID: 2:250/17 65f3a100\rMine\r--- x\r * Origin: rewritten (1:1/1)\r"));
  b.dir.write("FIDO/5.msg", fido_msg("Cy", "All", "New", "New\r"));
  {
    DupeHistory h(b.dir.path(), "GENERAL", 20000);
    h.add(msgid_identity("2:250/17 65f3a100"));
  }
  RecordingProgress second;
  const ForumTally t = import(b, second);
  EXPECT_EQ(t.imported, 1u);
  EXPECT_EQ(t.dupes, 3u);
  EXPECT_EQ(t.failed, 0u);
  for (const std::string n : {"2.msg", "3.msg", "4.msg", "5.msg"}) EXPECT_FALSE(std::filesystem::exists(b.fido(n))) << n;
  EXPECT_EQ(walk_chain(b.host()).size(), 3u);

  // Without the setting every copy goes in again.
  b.settings.dupes = false;
  b.dir.write("FIDO/2.msg", with_msgid);
  RecordingProgress third;
  EXPECT_EQ(import(b, third).imported, 1u);
}

TEST(ImportRun, TheHistoryBoundForgetsTheOldest) {
  Board b;
  b.settings.dupes = true;
  b.settings.dupe_history = 2;
  b.settings.state_dir = b.dir.path();
  const auto msg = [](int i) {
    return fido_msg("Ann", "All", "S", "\x01MSGID: 2:5020/1 " + std::to_string(10000000 + i) + "\rText\r");
  };
  for (int i = 0; i < 3; ++i) b.dir.write("FIDO/" + std::to_string(i + 2) + ".msg", msg(i));
  RecordingProgress p1;
  EXPECT_EQ(import(b, p1).imported, 3u);
  // The two newest come first, then the oldest.
  for (int i = 0; i < 3; ++i) b.dir.write("FIDO/" + std::to_string(i + 2) + ".msg", msg((i + 1) % 3));
  RecordingProgress p2;
  const ForumTally t = import(b, p2);
  EXPECT_EQ(t.imported, 1u);  // the oldest was forgotten
  EXPECT_EQ(t.dupes, 2u);
  EXPECT_EQ(text_of(walk_chain(b.host()).back().text).substr(0, 4), "Text");
}

}  // namespace
}  // namespace ondrix::exchange
