// docs/sysop-guide.md's setup, unchanged but for /srv/bbs: the example
// crashmail settings and the fidonet-exchange script, with the real crashmail.
// Packets come in from the uplink, land on the board, a reply written on the
// board goes out, and the uplink's own crashmail reads it from the packet.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "config/forum_record.h"
#include "fido/fido_header.h"
#include "hostbase/host_format.h"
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
using ondrix::testing::ProgramRun;
using ondrix::testing::read_bytes;
using ondrix::testing::run_program;
using ondrix::testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

const std::string kSource = ONDRIX_SOURCE;

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> found;
  if (fs::exists(dir))
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) found.push_back(e.path());
  return found;
}

std::string field(std::span<const std::uint8_t> f) {
  std::string s(f.begin(), f.end());
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string cut(std::span<const std::uint8_t> f) {
  std::string s(f.begin(), f.end());
  return s.substr(0, s.find('\0'));
}

class SysopGuide : public ::testing::Test {
 protected:
  void SetUp() override {
    ONDRIX_REQUIRE_PROGRAM("crashmail");
    ONDRIX_REQUIRE_PROGRAM("crashwrite");
    ONDRIX_REQUIRE_PROGRAM("flock");
    bbs = root.path();
    // The directories the guide makes, under the scratch directory instead of /srv/bbs.
    for (const char* d : {"c", "c/QBOX", "c/FIDO", "c/FIDO/NETMAIL", "c/FIDO/BAD", "c/FIDO/SYSOP", "c/FIDO/PASCAL",
                          "ondrix", "fidonet", "fidonet/inbound", "fidonet/outbound", "fidonet/packets",
                          "fidonet/tmp", "fidonet/log", "uplink", "uplink/tmp", "uplink/out", "uplink/echo",
                          "uplink/echo2", "uplink/bad"})
      root.mkdir(d);
    std::string prefs = read_text(kSource + "/examples/crashmail/crashmail.prefs");
    ASSERT_NE(prefs.find("/srv/bbs/"), std::string::npos);
    for (auto at = prefs.find("/srv/bbs"); at != std::string::npos; at = prefs.find("/srv/bbs", at))
      prefs.replace(at, 8, bbs);
    root.write("crashmail.prefs", prefs);

    // ONDRIX.CFG and the two forums, as the guide sets them up with ondrix SET.
    root.write("ondrix/ONDRIX.CFG", "Ondrix\r\nSam Sysop\r\n2\r\n");
    Bytes dat;
    for (const auto& [area, file] : {std::pair{"FIDO_SYSOP", "SYSOP"}, std::pair{"PASCAL", "PASCAL"}}) {
      ForumRecord f;
      f.set_area_name(area);
      f.set_msg_file_name(file);
      f.set_host_path("C:\\QBOX\\");
      f.set_fido_path(std::string("C:\\FIDO\\") + file + "\\");
      f.set_origin_line("Sam's Quillbox board");
      f.set_orig_net(250);
      f.set_orig_node(99);
      f.set_dest_net(250);
      f.set_dest_node(1);
      f.set_delete_imported_byte(1);
      dat.insert(dat.end(), f.bytes().begin(), f.bytes().end());
      root.write(std::string("c/QBOX/") + file + ".NDX", std::string());
    }
    root.write("ondrix/ONDRIX.DAT", dat);

    // The uplink 2:250/1: reads what the board sends, in its own crashmail.
    const std::string up = bbs + "/uplink/";
    root.write("uplink.prefs",
               "SYSOP \"Uplink Sysop\"\nLOGFILE \"" + up + "crashmail.log\"\nLOGLEVEL 3\nDEFAULTZONE 2\n"
               "DUPEFILE \"" + up + "dupes\" 200\nDUPEMODE IGNORE\nIMPORTSEENBY\n"
               "INBOUND \"" + up + "in\"\nOUTBOUND \"" + up + "out\"\nTEMPDIR \"" + up + "tmp\"\n"
               "CREATEPKTDIR \"" + up + "tmp\"\nPACKETDIR \"" + up + "out\"\nSTATSFILE \"" + up + "stats\"\n"
               "AKA 2:250/1\nDOMAIN \"FidoNet\"\nNODE 2:250/99 \"\" \"\"\n"
               "NETMAIL \"NETMAIL\" 2:250/1 MSG \"" + up + "netmail\"\nAREA \"BAD\" 2:250/1 MSG \"" + up + "bad\"\n"
               "AREA \"FIDO_SYSOP\" 2:250/1 MSG \"" + up + "echo\"\nEXPORT 2:250/99\n"
               "AREA \"PASCAL\" 2:250/1 MSG \"" + up + "echo2\"\nEXPORT 2:250/99\n");
  }

  // A packet the uplink sent, as the mailer leaves it in the inbound.
  void packet_from_uplink(const std::string& area, const std::string& from, const std::string& subject,
                          const std::string& text) {
    root.write("message.txt", text);
    const ProgramRun w = run_program({"crashwrite", "DIR", bbs + "/fidonet/inbound", "FROMNAME", from, "FROMADDR",
                                      "2:250/1", "TONAME", "All", "TOADDR", "2:250/99", "SUBJECT", subject, "AREA",
                                      area, "ORIGIN", "The uplink", "TEXT", bbs + "/message.txt"},
                                     {.dir = bbs});
    ASSERT_EQ(w.exit_code, 0) << w.out << w.err;
  }

  // The script as the timer starts it, with the guide's settings but for /srv/bbs.
  ProgramRun exchange() {
    const std::string programs = fs::path(ONDRIX_BINARY).parent_path().string();
    const char* path = std::getenv("PATH");
    return run_program({"sh", kSource + "/examples/crashmail/fidonet-exchange"},
                       {.dir = bbs,
                        .env = {{"BBS", bbs},
                                {"CRASHMAIL_PREFS", bbs + "/crashmail.prefs"},
                                {"FIDONET_LOCK", bbs + "/fidonet.lock"},
                                {"PATH", programs + ":" + (path ? path : "/usr/bin:/bin")}}});
  }

  std::string board_log() const { return "\ncrashmail log:\n" + read_text(bbs + "/fidonet/log/crashmail.log"); }

  TempDir root;
  std::string bbs;
};

TEST_F(SysopGuide, PacketsInMessagesOnTheBoardAReplyOutPacketsOut) {
  packet_from_uplink("FIDO_SYSOP", "Anna Remote", "Welcome", "Hello board,\nglad you joined.\n");
  packet_from_uplink("PASCAL", "Carl Coder", "Records", "Read them byte by byte.\n");

  // The first run: crashmail tosses both, ondrix takes them into the forums.
  const ProgramRun first = exchange();
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err << board_log();
  EXPECT_NE(first.out.find("IN  FIDO_SYSOP: 1 imported, 0 failed"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("IN  PASCAL: 1 imported, 0 failed"), std::string::npos) << first.out;
  EXPECT_TRUE(files_in(bbs + "/fidonet/inbound").empty()) << "the packets were tossed";
  EXPECT_TRUE(files_in(bbs + "/c/FIDO/SYSOP").empty()) << "imported .MSG files are erased";

  Bytes host = read_bytes(bbs + "/c/QBOX/SYSOP");
  ASSERT_EQ(host.size() % kHostBlockSize, 0u);
  ASSERT_GE(host.size(), 3 * kHostBlockSize);
  const HostHeader welcome = HostHeader::from_bytes(std::span(host).subspan(kHostBlockSize, kHostBlockSize));
  EXPECT_EQ(field(welcome.from()), "ANNA REMOTE");
  EXPECT_EQ(field(welcome.subject()), "WELCOME");
  const std::string text(host.begin() + 2 * kHostBlockSize, host.end());
  EXPECT_EQ(text.rfind("Hello board,\xE3glad you joined.\xE3", 0), 0u) << text;
  const Bytes pascal = read_bytes(bbs + "/c/QBOX/PASCAL");
  ASSERT_GE(pascal.size(), 3 * kHostBlockSize);
  EXPECT_EQ(field(HostHeader::from_bytes(std::span(pascal).subspan(kHostBlockSize, kHostBlockSize)).from()),
            "CARL CODER");

  // The sysop replies on the board: a new message after the last, flagged for export.
  {
    BaseHeader base = BaseHeader::from_bytes(host);
    HostHeader reply = welcome;
    const std::string to = "ANNA REMOTE", from = "SYSOP", subject = "RE: WELCOME";
    auto put = [](std::span<std::uint8_t> f, const std::string& s) {
      for (std::size_t i = 0; i < f.size(); ++i) f[i] = i < s.size() ? static_cast<std::uint8_t>(s[i]) : ' ';
    };
    put(reply.to(), to);
    put(reply.from(), from);
    put(reply.subject(), subject);
    reply.set_number(base.high() + 1);
    reply.set_block_count(2);
    reply.set_export_flag(HostHeader::kExportMark);
    std::string body = "Thanks Anna, good to be on the net.\xE3";
    body.resize(kHostBlockSize, ' ');
    const std::uint64_t at = host.size();
    host.insert(host.end(), reply.bytes().begin(), reply.bytes().end());
    host.insert(host.end(), body.begin(), body.end());
    base.set_high(base.high() + 1);
    base.set_count(base.count() + 1);
    std::copy(base.bytes().begin(), base.bytes().end(), host.begin());
    root.write("c/QBOX/SYSOP", host);
    Bytes index = read_bytes(bbs + "/c/QBOX/SYSOP.NDX");
    const auto record = ondrix::exchange::index_value(at);
    index.insert(index.end(), record.begin(), record.end());
    root.write("c/QBOX/SYSOP.NDX", index);
  }

  // The second run: ondrix writes the reply as a .MSG, crashmail packs it for the uplink.
  const ProgramRun second = exchange();
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err << board_log();
  EXPECT_NE(second.out.find("OUT FIDO_SYSOP: 1 exported, 0 failed"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("OUT PASCAL: 0 exported, 0 failed"), std::string::npos) << second.out;
  const std::vector<fs::path> sent = files_in(bbs + "/c/FIDO/SYSOP");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(FidoHeader::from_bytes(read_bytes(sent[0].string())).attributes() & FidoHeader::kAttrSent, 0)
      << "crashmail SCAN took it";

  // Packets out: whatever crashmail left for the mailer, the uplink tosses.
  std::vector<fs::path> outgoing = files_in(bbs + "/fidonet/packets");
  for (const fs::path& p : files_in(bbs + "/fidonet/outbound")) outgoing.push_back(p);
  ASSERT_FALSE(outgoing.empty()) << board_log();
  root.mkdir("uplink/in");
  for (const fs::path& p : outgoing)
    if (p.extension() == ".pkt") fs::copy_file(p, bbs + "/uplink/in/" + p.filename().string());
  const ProgramRun toss = run_program({"crashmail", "SETTINGS", bbs + "/uplink.prefs", "TOSS", "NOSECURITY"});
  ASSERT_EQ(toss.exit_code, 0) << toss.out << toss.err;
  const std::vector<fs::path> arrived = files_in(bbs + "/uplink/echo");
  ASSERT_EQ(arrived.size(), 1u) << toss.out << read_text(bbs + "/uplink/crashmail.log");
  const Bytes msg = read_bytes(arrived[0].string());
  ASSERT_GT(msg.size(), FidoHeader::kSize);
  const std::span<const std::uint8_t> header(msg.data(), FidoHeader::kSize);
  EXPECT_EQ(cut(header.subspan(0, 36)), "Sam Sysop") << "SYSOP becomes the name in ONDRIX.CFG";
  EXPECT_EQ(cut(header.subspan(36, 36)), "Anna Remote");
  EXPECT_EQ(cut(header.subspan(72, 72)), "Re: Welcome");
  const std::string reply_text(msg.begin() + FidoHeader::kSize, msg.end());
  EXPECT_NE(reply_text.find("Thanks Anna, good to be on the net.\r"), std::string::npos) << reply_text;
  EXPECT_NE(reply_text.find("\r--- Ondrix v2.1\r * Origin: Sam's Quillbox board (2:250/99)\r"), std::string::npos)
      << reply_text;
  EXPECT_TRUE(files_in(bbs + "/uplink/echo2").empty()) << "nothing went out in PASCAL";
}

TEST_F(SysopGuide, ASecondStartWaitsForTheLockOfTheFirst) {
  packet_from_uplink("PASCAL", "Carl Coder", "Records", "Read them byte by byte.\n");
  const std::string lock_path = bbs + "/fidonet.lock";
  // Close-on-exec: the exchange started below must not inherit (and so hold) it.
  const int lock = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);  // a run in progress holds it

  // The exchange runs in a child of its own, so this process can watch it wait.
  const std::string log = bbs + "/waiting.log";
  const pid_t waiting = ondrix::testing::start_child([&] {
    ::close(lock);  // the lock is the parent's: a forked copy would hold it too
    const ProgramRun r = exchange();
    std::ofstream(log, std::ios::binary) << r.out << r.err;
    return r.exit_code;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  EXPECT_EQ(::waitpid(waiting, &status, WNOHANG), 0) << "the exchange must wait for the lock";
  EXPECT_EQ(files_in(bbs + "/fidonet/inbound").size(), 1u) << "nothing tossed while the lock is held";

  ::close(lock);
  EXPECT_EQ(ondrix::testing::wait_child(waiting), 0) << read_text(log);
  EXPECT_TRUE(files_in(bbs + "/fidonet/inbound").empty());
  EXPECT_NE(read_text(log).find("IN  PASCAL: 1 imported, 0 failed"), std::string::npos) << read_text(log);
}

}  // namespace
