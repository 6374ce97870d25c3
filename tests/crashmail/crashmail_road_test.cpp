// The whole road with a real FidoNet tosser: crashmail tosses packets into an
// echo area of type MSG, ondrix IN takes them into the board, ondrix OUT sends
// the board's messages back, crashmail SCAN packs them, and a second system
// (the uplink, another crashmail) tosses that packet into its own area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "config/forum_record.h"
#include "fido/fido_header.h"
#include "hostbase/host_format.h"
#include "hostbase/mbf.h"
#include "testing/exchange_run.h"
#include "testing/fixed_bytes.h"
#include "testing/peer_program.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ondrix::config::ForumRecord;
using ondrix::exchange::BaseHeader;
using ondrix::exchange::FidoHeader;
using ondrix::exchange::HostHeader;
using ondrix::exchange::kHostBlockSize;
using ondrix::exchange::test::padded;
using ondrix::exchange::test::text_of;
using ondrix::testing::read_bytes;
using ondrix::testing::TempDir;

using Outcome = ondrix::testing::ProgramRun;

Outcome run(const std::string& dir, const std::vector<std::string>& argv) {
  return ondrix::testing::run_program(argv, {.dir = dir});
}

std::string trim_right(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// A stored message as a tosser left it: header and body up to its first NUL.
struct StoredMessage {
  FidoHeader header;
  std::string body;
  std::string from() const { return cut(text_of(header.bytes().subspan(0, 36))); }
  std::string to() const { return cut(text_of(header.bytes().subspan(36, 36))); }
  std::string subject() const { return cut(text_of(header.bytes().subspan(72, 72))); }
  std::string date_time() const { return cut(text_of(header.date_time_field())); }
  static std::string cut(const std::string& s) { return s.substr(0, s.find('\0')); }
};

StoredMessage read_stored(const std::string& path) {
  const std::vector<std::uint8_t> bytes = read_bytes(path);
  EXPECT_GE(bytes.size(), FidoHeader::kSize) << path;
  StoredMessage m;
  m.header = ondrix::testing::from_bytes<FidoHeader>(bytes);
  m.body = StoredMessage::cut(std::string(bytes.begin() + FidoHeader::kSize, bytes.end()));
  return m;
}

// The numbered files of an area, by number.
std::map<int, std::string> numbered(const std::string& dir) {
  std::map<int, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const auto dot = name.find('.');
    if (dot == std::string::npos || dot == 0 || name.substr(dot) != ".msg") continue;
    if (!std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dot), [](unsigned char c) { return std::isdigit(c) != 0; })) continue;
    files[std::stoi(name.substr(0, dot))] = entry.path().string();
  }
  return files;
}

struct HostMessage {
  std::uint64_t offset = 0;
  HostHeader header;
  std::string text;  // its text blocks, 0xE3 line ends and blank padding kept
  std::string field(std::span<const std::uint8_t> f) const { return text_of(f); }
};

struct HostFile {
  BaseHeader base;
  std::vector<HostMessage> messages;
};

HostFile read_host(const std::string& path) {
  const std::vector<std::uint8_t> bytes = read_bytes(path);
  HostFile host;
  host.base = BaseHeader::from_bytes(bytes);
  for (std::uint64_t pos = kHostBlockSize; pos + kHostBlockSize <= bytes.size();) {
    HostMessage m;
    m.offset = pos;
    m.header = ondrix::testing::from_bytes<HostHeader>(bytes, pos);
    const std::uint64_t end = pos + kHostBlockSize * (1 + m.header.text_blocks());
    EXPECT_LE(end, bytes.size()) << "message at " << pos << " runs past the end";
    if (end > bytes.size()) break;
    m.text.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos + kHostBlockSize),
                  bytes.begin() + static_cast<std::ptrdiff_t>(end));
    host.messages.push_back(std::move(m));
    pos = end;
  }
  return host;
}

// "DD Mon YY  HH:MM:SS" as the host keeps it: MM-DD-YY and HH:MM.
std::pair<std::string, std::string> host_date_time(const std::string& fido) {
  static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const auto at = months.find(fido.substr(3, 3));
  EXPECT_NE(at, std::string::npos) << fido;
  if (at == std::string::npos) return {};
  const std::size_t month = at / 3 + 1;
  const std::string mm = {static_cast<char>('0' + month / 10), static_cast<char>('0' + month % 10)};
  return {mm + "-" + fido.substr(0, 2) + "-" + fido.substr(7, 2), fido.substr(11, 5)};
}


// The lines the two remote messages carry; all shorter than 70 columns, so
// the board keeps them as they are. 0x81 0xE1 are code page 437 letters.
const std::vector<std::string> kFirstLines = {
    "Hello Board,",
    "this line mentions SEEN-BY: in the middle and stays.",
    "Gr\x81\xE1" "e aus dem Netz.",
    "",
    "Bye.",
};
const std::vector<std::string> kSecondLines = {"A second message,", "short."};
const std::vector<std::string> kThirdLines = {"Third, after the board's own went out."};

constexpr const char* kEcho = "ONDRIX.TEST";

class CrashmailRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ONDRIX_REQUIRE_PROGRAM("crashmail");
    ONDRIX_REQUIRE_PROGRAM("crashwrite");
    for (const char* d : {"in", "out", "pkt", "tmp", "echo", "other", "host", "write",
                          "up", "up/in", "up/out", "up/pkt", "up/tmp", "check"})
      scratch.mkdir(d);
    write_prefs("board.prefs", "Board Sysop", "2:250/10", "2:250/1", "", true);
    write_prefs("up.prefs", "Uplink Sysop", "2:250/1", "2:250/10", "up/", false);

    scratch.write("ONDRIX.CFG", "Ondrix\r\nBoard Sysop\r\n2\r\n");
    ForumRecord forum;
    forum.set_area_name("GENERAL");
    forum.set_msg_file_name("GENERAL.MSG");
    forum.set_host_path(scratch / "host/");
    forum.set_fido_path(scratch / "echo/");
    forum.set_origin_line("Ondrix test board");
    forum.set_orig_net(250);
    forum.set_orig_node(10);
    forum.set_dest_net(250);
    forum.set_dest_node(1);
    forum.set_delete_imported_byte(1);
    scratch.write("ONDRIX.DAT", std::vector<std::uint8_t>(forum.bytes().begin(), forum.bytes().end()));
    // The board software makes the index; the import only fills it.
    scratch.write("host/GENERAL.MSG.NDX", std::string());
  }

  void write_prefs(const std::string& name, const std::string& sysop, const std::string& aka,
                   const std::string& link, const std::string& sub, bool board,
                   const std::string& dupe_mode = "IGNORE") {
    const std::string base = scratch.path() + "/" + sub;
    std::string p;
    p += "SYSOP \"" + sysop + "\"\n";
    p += "LOGFILE \"" + base + "crashmail.log\"\nLOGLEVEL 3\n";
    // crashwrite numbers its MSGIDs by the second; the fixtures come faster.
    p += "DUPEFILE \"" + base + "dupes\" 200\nDUPEMODE " + dupe_mode + "\nDEFAULTZONE 2\nIMPORTSEENBY\n";
    p += "INBOUND \"" + base + "in\"\nOUTBOUND \"" + base + "out\"\n";
    p += "TEMPDIR \"" + base + "tmp\"\nCREATEPKTDIR \"" + base + "tmp\"\nPACKETDIR \"" + base + "pkt\"\n";
    p += "STATSFILE \"" + base + "stats\"\n";
    p += "AKA " + aka + "\nDOMAIN \"FidoNet\"\nNODE " + link + " \"\" \"\"\n";
    p += "NETMAIL \"NETMAIL\" " + aka + " MSG \"" + base + "netmail\"\n";
    p += "AREA \"BAD\" " + aka + " MSG \"" + base + "bad\"\n";
    p += std::string("AREA \"") + kEcho + "\" " + aka + " MSG \"" + scratch.path() + (board ? "/echo" : "/check") +
         "\"\nEXPORT " + link + "\n";
    if (board) p += "AREA \"OTHER.AREA\" " + aka + " MSG \"" + scratch.path() + "/other\"\nEXPORT " + link + "\n";
    scratch.write(name, p);
  }

  // A packet from the uplink, as its crashwrite makes it, tossed by the board.
  void toss_remote(const std::string& area, const std::string& from, const std::string& subject,
                   const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    scratch.write("message.txt", text);
    const Outcome w = run(scratch.path(), {"crashwrite", "DIR", scratch / "write", "FROMNAME", from,
                                           "FROMADDR", "2:250/1", "TONAME", "All", "TOADDR", "2:250/10",
                                           "SUBJECT", subject, "AREA", area, "ORIGIN", "Uplink origin",
                                           "TEXT", scratch / "message.txt"});
    ASSERT_EQ(w.exit_code, 0) << w.out << w.err;
    crashmail("board.prefs", {"TOSSDIR", scratch / "write", "NOSECURITY"});
  }

  void crashmail(const std::string& prefs, std::vector<std::string> args) {
    args.insert(args.begin(), {"crashmail", "SETTINGS", scratch / prefs});
    const Outcome r = run(scratch.path(), args);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }

  std::string tosser_log(const std::string& sub = "") const {
    std::ifstream f(scratch.path() + "/" + sub + "crashmail.log", std::ios::binary);
    return "crashmail log:\n" + std::string(std::istreambuf_iterator<char>(f), {});
  }

  Outcome ondrix(const std::string& word) { return run(scratch.path(), {ONDRIX_BINARY, word}); }

  // Checks that a host message holds a tossed remote message as the board must keep it.
  void expect_imported(const HostMessage& m, const StoredMessage& tossed, const std::string& from,
                       const std::string& subject, const std::vector<std::string>& lines) {
    EXPECT_EQ(m.field(m.header.from()), padded(from, 25));
    EXPECT_EQ(m.field(m.header.to()), padded("ALL", 25));
    EXPECT_EQ(m.field(m.header.subject()), padded(subject, 25));
    const auto [date, time] = host_date_time(tossed.date_time());
    EXPECT_EQ(m.field(m.header.date()), date);
    EXPECT_EQ(m.field(m.header.time()), time);
    EXPECT_EQ(m.header.export_flag(), ' ');

    std::string expected;
    for (const std::string& l : lines) expected += l + "\xE3";
    ASSERT_EQ(m.text.substr(0, expected.size()), expected);
    // The remote tear and origin lines are ordinary text and stay.
    const std::string rest = m.text.substr(expected.size());
    EXPECT_EQ(rest.rfind("--- ", 0), 0u) << rest;
    EXPECT_NE(rest.find("\xE3 * Origin: Uplink origin (2:250/1"), std::string::npos) << rest;
    for (const std::string gone : {"\x01", "PATH:", "MSGID", "\xE3SEEN-BY"})
      EXPECT_EQ(m.text.find(gone), std::string::npos) << "left in the text: " << gone;
    EXPECT_EQ(m.text.find('\0'), std::string::npos);
    EXPECT_EQ(m.text.find('\r'), std::string::npos);
    EXPECT_EQ(trim_right(m.text).back(), '\xE3') << "only blank padding after the last line";
  }

  TempDir scratch;
};

TEST_F(CrashmailRoad, MessagesGoInAndOutThroughCrashmailIntact) {
  toss_remote(kEcho, "Anna Remote", "Meeting Tonight", kFirstLines);
  toss_remote("OTHER.AREA", "Nobody Here", "Elsewhere", {"Not for this forum."});
  toss_remote(kEcho, "Bert Faraway", "Second Topic", kSecondLines);

  // What crashmail left for us: lower-case names from 2 up, SEEN-BY and a PATH kludge.
  std::map<int, std::string> waiting = numbered(scratch / "echo");
  ASSERT_EQ(waiting.size(), 2u) << tosser_log();
  ASSERT_EQ(waiting.begin()->first, 2);
  const StoredMessage first = read_stored(waiting.begin()->second);
  const StoredMessage second = read_stored(waiting.rbegin()->second);
  ASSERT_EQ(first.from(), "Anna Remote");
  ASSERT_NE(first.body.find("\rSEEN-BY: "), std::string::npos) << "the fixture must carry SEEN-BY";
  ASSERT_NE(first.body.find("\x01PATH: "), std::string::npos);
  ASSERT_EQ(first.date_time().size(), 19u) << first.date_time();

  // IN: both arrive, the erased files are gone, the other area is untouched.
  const Outcome in = ondrix("IN");
  ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
  EXPECT_TRUE(numbered(scratch / "echo").empty());
  EXPECT_EQ(numbered(scratch / "other").size(), 1u);
  HostFile host = read_host(scratch / "host/GENERAL.MSG");
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.base.count(), 2);
  EXPECT_EQ(host.base.low(), 1);
  EXPECT_EQ(host.base.high(), 2);
  expect_imported(host.messages[0], first, "ANNA REMOTE", "MEETING TONIGHT", kFirstLines);
  expect_imported(host.messages[1], second, "BERT FARAWAY", "SECOND TOPIC", kSecondLines);
  const std::vector<std::uint8_t> index = read_bytes(scratch / "host/GENERAL.MSG.NDX");
  ASSERT_EQ(index.size(), 8u);
  for (std::size_t r = 0; r < 2; ++r)
    EXPECT_EQ(ondrix::exchange::mbf_to_double(std::span<const std::uint8_t, 4>(index.data() + 4 * r, 4)),
              static_cast<double>(host.messages[r].offset / kHostBlockSize + 1));

  // The board's users reply: both messages flagged for export.
  {
    std::vector<std::uint8_t> bytes = read_bytes(scratch / "host/GENERAL.MSG");
    for (const HostMessage& m : host.messages) bytes[m.offset + HostHeader::kExportFlag] = 'E';
    scratch.write("host/GENERAL.MSG", bytes);
  }
  const Outcome out = ondrix("OUT");
  ASSERT_EQ(out.exit_code, 0) << out.out << out.err;
  for (const HostMessage& m : read_host(scratch / "host/GENERAL.MSG").messages)
    EXPECT_EQ(m.header.export_flag(), ' ') << "flag cleared at " << m.offset;
  const std::map<int, std::string> written = numbered(scratch / "echo");
  ASSERT_EQ(written.size(), 2u);
  for (const auto& [n, path] : written) {
    const StoredMessage m = read_stored(path);
    EXPECT_EQ(m.header.attributes() & FidoHeader::kAttrLocal, FidoHeader::kAttrLocal) << path;
    EXPECT_EQ(m.header.attributes() & FidoHeader::kAttrSent, 0) << path;
  }

  // crashmail packs them for the uplink, marks them sent and keeps them.
  crashmail("board.prefs", {"SCAN"});
  for (const auto& [n, path] : numbered(scratch / "echo"))
    EXPECT_NE(read_stored(path).header.attributes() & FidoHeader::kAttrSent, 0) << path;
  crashmail("up.prefs", {"TOSSDIR", scratch / "pkt", "NOSECURITY"});

  const std::map<int, std::string> arrived = numbered(scratch / "check");
  ASSERT_EQ(arrived.size(), 2u) << tosser_log() << tosser_log("up/");
  const StoredMessage back1 = read_stored(arrived.begin()->second);
  const StoredMessage back2 = read_stored(arrived.rbegin()->second);
  struct Expected {
    const StoredMessage& back;
    const StoredMessage& original;
    std::string from, subject;
    const std::vector<std::string>& lines;
  };
  for (const Expected& e : {Expected{back1, first, "Anna Remote", "Meeting Tonight", kFirstLines},
                            Expected{back2, second, "Bert Faraway", "Second Topic", kSecondLines}}) {
    SCOPED_TRACE(e.from);
    EXPECT_EQ(e.back.from(), e.from);
    EXPECT_EQ(e.back.to(), "All");
    EXPECT_EQ(e.back.subject(), e.subject);
    // Minutes survive; the board keeps no seconds. Two spaces before the hour.
    EXPECT_EQ(e.back.date_time(), e.original.date_time().substr(0, 17) + "00");
    std::string lines;
    for (const std::string& l : e.lines) lines += l + "\r";
    ASSERT_EQ(e.back.body.substr(0, lines.size()), lines) << e.back.body;
    const std::string trailer = "\r--- Ondrix v2.1\r * Origin: Ondrix test board (2:250/10)\r";
    const auto tear = e.back.body.find(trailer);
    ASSERT_NE(tear, std::string::npos) << e.back.body;
    // Then the remote's own tear and origin lines, kept as text, and only the
    // blank padding of the last block before our tear line.
    const std::string between = e.back.body.substr(lines.size(), tear - lines.size());
    EXPECT_EQ(between.rfind("--- ", 0), 0u) << between;
    const std::string remote_origin = "\r * Origin: Uplink origin (2:250/1.0)\r";
    const auto origin = between.find(remote_origin);
    ASSERT_NE(origin, std::string::npos) << between;
    EXPECT_EQ(between.find_first_not_of(' ', origin + remote_origin.size()), std::string::npos) << between;
    EXPECT_NE(e.back.body.find("SEEN-BY: 250/1 10", tear), std::string::npos) << e.back.body;
  }

  // A new message arrives beside the board's own, which crashmail keeps.
  toss_remote(kEcho, "Carl Late", "Third", kThirdLines);
  const std::map<int, std::string> before_both = numbered(scratch / "echo");
  ASSERT_EQ(before_both.size(), 3u);
  const StoredMessage third = read_stored(before_both.rbegin()->second);

  const Outcome both = ondrix("BOTH");
  ASSERT_EQ(both.exit_code, 0) << both.out << both.err;
  host = read_host(scratch / "host/GENERAL.MSG");
  ASSERT_EQ(host.messages.size(), 3u) << "only the new message came in";
  EXPECT_EQ(host.base.count(), 3);
  EXPECT_EQ(host.base.high(), 3);
  expect_imported(host.messages[2], third, "CARL LATE", "THIRD", kThirdLines);
  // The board's own files stay for the tosser; nothing new was written.
  std::map<int, std::string> left = numbered(scratch / "echo");
  EXPECT_EQ(left.size(), 2u);
  for (const auto& [n, path] : written) EXPECT_TRUE(left.count(n)) << path;

  // And the same again changes nothing at all.
  const std::vector<std::uint8_t> host_bytes = read_bytes(scratch / "host/GENERAL.MSG");
  const Outcome again = ondrix("BOTH");
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(read_bytes(scratch / "host/GENERAL.MSG"), host_bytes);
  EXPECT_EQ(numbered(scratch / "echo"), left);
}

// The same road with the network settings on: kludges out, charsets in,
// our posts known when they come back.
TEST_F(CrashmailRoad, WithTheSettingsOnPeersSeeOurIdentityAndWeKnowOurOwn) {
  // The uplink kills dupes by MSGID; ours carry one now.
  write_prefs("up.prefs", "Uplink Sysop", "2:250/1", "2:250/10", "up/", false, "KILL");
  scratch.write("ondrix.toml", "[export]\nmsgid = true\nchrs = true\ntzutc = true\n[import]\ndupes = true\n");

  // A UTF-8 and a CP866 text, each labelled by its CHRS kludge.
  toss_remote(kEcho, "Anna Remote", "Utf8", {"\x01" "CHRS: UTF-8 4", "M\xC3\xBCller \xC3\xAC \xCF\x80 \xE3\x81\x8D."});
  // crashwrite's MSGID serial is the second: two within one would be one message.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  toss_remote(kEcho, "Boris Remote", "Cp866", {"\x01" "CHRS: CP866 2", "\x8D\xA5\xE2 \xE3\xA6\xA5."});
  ASSERT_EQ(numbered(scratch / "echo").size(), 2u) << tosser_log();
  const Outcome in = run(scratch.path(), {"env", "TZ=EST5", ONDRIX_BINARY, "IN"});
  ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
  EXPECT_EQ(in.out, "IN  GENERAL: 2 imported, 0 failed\n");
  HostFile host = read_host(scratch / "host/GENERAL.MSG");
  ASSERT_EQ(host.messages.size(), 2u);
  // u-umlaut 0x81, i grave 0x8D kept; pi and a CJK character have no place.
  EXPECT_EQ(host.messages[0].text.substr(0, 14), "M\x81ller \x8D ? ?.\xE3");
  // Cyrillic as its transliteration: "Net uzhe." in Latin letters.
  EXPECT_EQ(host.messages[1].text.substr(0, 10), "Net uzhe.\xE3");

  // Both go out as replies: MSGID, CHRS, TZUTC first, in that order.
  {
    std::vector<std::uint8_t> bytes = read_bytes(scratch / "host/GENERAL.MSG");
    for (const HostMessage& m : host.messages) bytes[m.offset + HostHeader::kExportFlag] = 'E';
    scratch.write("host/GENERAL.MSG", bytes);
  }
  const Outcome out = run(scratch.path(), {"env", "TZ=EST5", ONDRIX_BINARY, "OUT"});
  ASSERT_EQ(out.exit_code, 0) << out.out << out.err;
  std::vector<std::string> kludges;
  for (const auto& [n, path] : numbered(scratch / "echo")) {
    const StoredMessage m = read_stored(path);
    if ((m.header.attributes() & FidoHeader::kAttrLocal) == 0) continue;
    const std::string head = m.body.substr(0, 55);
    ASSERT_EQ(head.rfind("\x01MSGID: 2:250/10 ", 0), 0u) << m.body;
    EXPECT_EQ(head.find_first_not_of("0123456789abcdef", 17), 25u) << head;
    EXPECT_EQ(head.substr(25), "\r\x01" "CHRS: CP437 2\r\x01TZUTC: -0500\r");
    kludges.push_back(head);
  }
  ASSERT_EQ(kludges.size(), 2u);
  EXPECT_NE(kludges[0].substr(0, 25), kludges[1].substr(0, 25)) << "two posts, two MSGIDs";

  // The packet reaches the uplink twice; crashmail kills the second copies as dupes.
  crashmail("board.prefs", {"SCAN"});
  std::vector<fs::path> packets;
  for (const auto& e : fs::directory_iterator(scratch / "pkt")) packets.push_back(e.path());
  ASSERT_FALSE(packets.empty()) << tosser_log();
  scratch.mkdir("again");
  for (const fs::path& p : packets) fs::copy_file(p, scratch / ("again/" + p.filename().string()));
  crashmail("up.prefs", {"TOSSDIR", scratch / "pkt", "NOSECURITY"});
  crashmail("up.prefs", {"TOSSDIR", scratch / "again", "NOSECURITY"});
  const std::map<int, std::string> arrived = numbered(scratch / "check");
  ASSERT_EQ(arrived.size(), 2u) << tosser_log("up/");
  EXPECT_NE(tosser_log("up/").find("Area ONDRIX.TEST -- 0 messages (2 dupes)"), std::string::npos) << tosser_log("up/");
  // Our kludges passed the tosser unchanged and in order.
  std::size_t i = 0;
  for (const auto& [n, path] : arrived) {
    const StoredMessage m = read_stored(path);
    EXPECT_EQ(m.body.substr(0, kludges[i].size()), kludges[i]) << m.body;
    ++i;
  }

  // Our post comes back by another route, as a tosser leaves it: not imported.
  const std::vector<std::uint8_t> returned = read_bytes(arrived.begin()->second);
  std::map<int, std::string> echo = numbered(scratch / "echo");
  const int next = echo.rbegin()->first + 1;
  scratch.write("echo/" + std::to_string(next) + ".msg", returned);
  // And once more with its origin line rewritten by a peer: the dupe history knows its MSGID.
  std::string rewritten(returned.begin(), returned.end());
  const auto origin = rewritten.find("(2:250/10)");
  ASSERT_NE(origin, std::string::npos);
  rewritten.replace(origin, 10, "(2:250/77)");
  scratch.write("echo/" + std::to_string(next + 1) + ".msg", rewritten);
  const std::size_t before = read_host(scratch / "host/GENERAL.MSG").messages.size();
  const Outcome back = run(scratch.path(), {"env", "TZ=EST5", ONDRIX_BINARY, "IN"});
  ASSERT_EQ(back.exit_code, 0) << back.out << back.err;
  EXPECT_EQ(back.out, "IN  GENERAL: 0 imported, 0 failed, 1 left, 1 dupes\n");
  EXPECT_EQ(read_host(scratch / "host/GENERAL.MSG").messages.size(), before);
  EXPECT_FALSE(fs::exists(scratch / ("echo/" + std::to_string(next) + ".msg")));
  EXPECT_FALSE(fs::exists(scratch / ("echo/" + std::to_string(next + 1) + ".msg")));
}

// Another editor's post waits in the area for crashmail's scan: the import
// leaves it until crashmail has sent it, then takes it like any other.
TEST_F(CrashmailRoad, AnotherEditorsPostGoesOutFirstAndComesInOnceSent) {
  std::string body = "\x01MSGID: 2:250/10 1a2b3c4d\rWritten in another editor.\r--- GoldED+/LNX 1.1.5\r"
                     " * Origin: Ondrix test board (2:250/10)\r";
  std::vector<std::uint8_t> msg =
      ondrix::exchange::test::fido_msg("Eva Editor", "All", "From GoldED", body, FidoHeader::kAttrLocal,
                                       "22 Dec 26  10:00:00");
  msg.push_back(0);
  scratch.write("echo/2.msg", msg);
  const Outcome before = ondrix("IN");
  ASSERT_EQ(before.exit_code, 0) << before.out << before.err;
  EXPECT_EQ(before.out, "IN  GENERAL: 0 imported, 0 failed, 1 left\n");
  EXPECT_EQ(read_bytes(scratch / "echo/2.msg"), msg) << "left exactly as it was";

  crashmail("board.prefs", {"SCAN"});
  ASSERT_NE(read_stored(scratch / "echo/2.msg").header.attributes() & FidoHeader::kAttrSent, 0) << tosser_log();
  const Outcome after = ondrix("IN");
  ASSERT_EQ(after.exit_code, 0) << after.out << after.err;
  EXPECT_EQ(after.out, "IN  GENERAL: 1 imported, 0 failed\n");
  const HostFile host = read_host(scratch / "host/GENERAL.MSG");
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].field(host.messages[0].header.from()), padded("EVA EDITOR", 25));
  // And it reached the uplink.
  crashmail("up.prefs", {"TOSSDIR", scratch / "pkt", "NOSECURITY"});
  ASSERT_EQ(numbered(scratch / "check").size(), 1u) << tosser_log("up/");
  EXPECT_EQ(read_stored(numbered(scratch / "check").begin()->second).from(), "Eva Editor");
}

}  // namespace
