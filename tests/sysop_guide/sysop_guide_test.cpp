// docs/sysop-guide.md followed as written. Every box of the page that starts
// with "# as root" or "# as bbs" runs, in order, as that user, in a scratch
// directory standing in for / (the page's /srv, /etc, /usr and /run are under
// it); SET is worked in a terminal emulator with the forums of the page's
// table. Then the installed unit's exchange runs with the real crashmail:
// packets come in from the uplink, land on the board, a reply written on the
// board goes out, and the uplink's own crashmail reads it from the packet.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/forum_record.h"
#include "fido/fido_header.h"
#include "hostbase/host_format.h"
#include "pty/pty_session.h"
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
using ondrix::pty::PtyOptions;
using ondrix::pty::PtySession;
using ondrix::testing::ProgramRun;
using ondrix::testing::read_bytes;
using ondrix::testing::run_program;
using ondrix::testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

const std::string kSource = ONDRIX_SOURCE;
const std::string kUser = "bbs";  // the guide's user for the board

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

std::string trim(const std::string& s) {
  const auto a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// One box of the page that the sysop types: who runs it, and what.
struct Step {
  std::string user;  // "root" or "bbs"
  std::string script;
  int line = 0;  // of the box's first command in the page
};

// The fenced boxes whose first line says "# as root" or "# as bbs", in order.
std::vector<Step> guide_steps(const std::string& page) {
  std::vector<Step> steps;
  std::istringstream in(page);
  std::string line, fence, body;
  int number = 0, first = 0;
  bool inside = false;
  while (std::getline(in, line)) {
    ++number;
    if (!inside && (line.rfind("```", 0) == 0 || line.rfind("~~~", 0) == 0)) {
      inside = true;
      fence = line.substr(0, 3);
      body.clear();
      first = number + 1;
    } else if (inside && line.rfind(fence, 0) == 0 && trim(line) == fence) {
      inside = false;
      for (const char* who : {"root", "bbs"})
        if (body.rfind(std::string("# as ") + who, 0) == 0) steps.push_back({who, body, first});
    } else if (inside) {
      body += line + "\n";
    }
  }
  return steps;
}

// The table of the page that starts with "| field |": the labels down its
// first column, and each forum's column of values (backquotes dropped).
struct ForumTable {
  std::vector<std::string> labels;
  std::vector<std::vector<std::string>> forums;
};

ForumTable forum_table(const std::string& page) {
  ForumTable t;
  std::istringstream in(page);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside) {
      inside = line.rfind("| field |", 0) == 0;
      continue;
    }
    if (line.rfind("|", 0) != 0) break;
    if (line.rfind("|---", 0) == 0) continue;
    std::vector<std::string> cells;
    std::istringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) {
      std::string v = trim(cell);
      if (v.size() >= 2 && v.front() == '`' && v.back() == '`') v = v.substr(1, v.size() - 2);
      cells.push_back(v);
    }
    t.labels.push_back(cells.at(0));
    t.forums.resize(cells.size() - 1);
    for (std::size_t i = 1; i < cells.size(); ++i) t.forums[i - 1].push_back(cells[i]);
  }
  return t;
}

// The form's fields in Tab order, as the table must name them.
const std::vector<std::string> kFormRows = {"Fido Name",    "Msg File",     "Origin Line",
                                            "Path to QBOX", "Path to Fido", "Delete Imported msgs",
                                            "Origin Net / Node", "Destination Net / Node"};

// "250 / 99" as its two numbers.
std::pair<std::string, std::string> net_node(const std::string& v) {
  const auto slash = v.find('/');
  return {trim(v.substr(0, slash)), trim(v.substr(slash + 1))};
}

// The page's absolute paths under the scratch directory: /srv, /etc, /usr
// and /run where they start a path (not inside one already moved).
std::string on_scratch(const std::string& text, const std::string& root) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char before = i == 0 ? ' ' : text[i - 1];
    const bool starts = text[i] == '/' && !std::isalnum(static_cast<unsigned char>(before)) && before != '_' &&
                        before != '.';
    bool moved = false;
    for (const char* top : {"/srv/", "/etc/", "/usr/", "/run/"})
      moved = moved || (starts && text.compare(i, std::char_traits<char>::length(top), top) == 0);
    if (moved) out += root;
    out += text[i];
  }
  return out;
}

// The [Service] settings of a unit file; a key given twice keeps every value.
std::multimap<std::string, std::string> service_settings(const std::string& unit) {
  std::multimap<std::string, std::string> out;
  std::istringstream in(unit);
  bool service = false;
  for (std::string line; std::getline(in, line);) {
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      service = line == "[Service]";
      continue;
    }
    const auto eq = line.find('=');
    if (service && eq != std::string::npos) out.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return out;
}

std::string the(const std::multimap<std::string, std::string>& s, const std::string& key) {
  const auto it = s.find(key);
  return it == s.end() ? std::string() : it->second;
}

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// What each file and directory under `dir` is, to see what a run changed; a
// directory's time shows a file made and erased again within the run.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    out[e.path().string()] = std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
                             std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return out;
}

class SysopGuide : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      const char* why = "the guide's steps need root: it makes the board's user and runs the rest as that user";
      if (ondrix::testing::peers_required()) FAIL() << why << " (ONDRIX_REQUIRE_PEERS is set)";
      GTEST_SKIP() << why;
    }
    for (const char* program : {"crashmail", "crashwrite", "flock", "setpriv", "adduser", "systemd-analyze",
                                "logrotate"})
      ONDRIX_REQUIRE_PROGRAM(program);
    r = root.path();
    ASSERT_EQ(::chmod(r.c_str(), 0755), 0);  // the board's user must get through
    bbs = r + "/srv/bbs";
    stage_system();

    const std::string page = read_text(kSource + "/docs/sysop-guide.md");
    steps = guide_steps(page);
    table = forum_table(page);
    ASSERT_FALSE(steps.empty());
    ASSERT_EQ(table.labels.size(), kFormRows.size()) << "the table of forums has a row per field of the form";
    for (std::size_t i = 0; i < kFormRows.size(); ++i)
      ASSERT_EQ(table.labels[i].rfind(kFormRows[i], 0), 0u) << "row " << i + 1 << " of the table of forums";
    ASSERT_FALSE(table.forums.empty());

    // adduser and /etc/passwd are the machine's own: one test at a time.
    const int serial = ::open("/tmp/ondrix-sysop-guide.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(serial, 0);
    ASSERT_EQ(::flock(serial, LOCK_EX), 0);
    for (const Step& step : steps) {
      run_step(step);
      if (HasFatalFailure()) break;
    }
    ::close(serial);
    if (HasFatalFailure()) return;

    const passwd* user = ::getpwnam(kUser.c_str());
    ASSERT_NE(user, nullptr) << "the guide makes the user " << kUser;
    uid = user->pw_uid;
    gid = user->pw_gid;
    unit = service_settings(read_text(r + "/etc/systemd/system/fidonet-exchange.service"));
    ASSERT_EQ(the(unit, "User"), kUser);

    // The uplink 2:250/1: reads what the board sends, in its own crashmail.
    for (const char* d : {"uplink/tmp", "uplink/out", "uplink/echo", "uplink/echo2", "uplink/bad"}) root.mkdir(d);
    const std::string up = r + "/uplink/";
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

  // What a Debian system with the package's files has before the guide starts.
  void stage_system() {
    for (const char* d : {"srv", "etc/systemd/system", "etc/logrotate.d", "usr/bin", "usr/local/sbin",
                          "usr/local/bin", "run/lock", "shims", "cwd"})
      root.mkdir(d);
    ASSERT_EQ(::chmod((r + "/run/lock").c_str(), 01777), 0);
    ASSERT_EQ(::chmod((r + "/cwd").c_str(), 0755), 0);
    fs::copy_file(ONDRIX_BINARY, r + "/usr/bin/ondrix");
    // The package's examples, as apt puts them, with their paths on the scratch directory.
    const std::string examples = r + "/usr/share/doc/ondrix/examples";
    for (const char* f : {"crashmail/crashmail.prefs", "crashmail/fidonet-exchange", "systemd/fidonet-exchange.service",
                          "systemd/fidonet-exchange.timer", "logrotate/ondrix", "ondrix.toml"}) {
      const std::string from = kSource + "/examples/" + f, to = examples + "/" + f;
      fs::create_directories(fs::path(to).parent_path());
      std::ofstream(to, std::ios::binary) << on_scratch(read_text(from), r);
      fs::permissions(to, fs::status(from).permissions());
    }
    // What needs a real system is recorded instead: apt (the programs are in
    // usr/bin already) and systemctl (the units are checked below).
    for (const char* shim : {"apt-get", "systemctl"}) {
      root.write(std::string("shims/") + shim,
                 std::string("#!/bin/sh\necho \"") + shim + " $*\" >> " + r + "/shims.log\n");
      ASSERT_EQ(::chmod((r + "/shims/" + shim).c_str(), 0755), 0);
    }
  }

  std::string path() const {
    return r + "/shims:" + r + "/usr/local/sbin:" + r + "/usr/local/bin:" + r + "/usr/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  }

  std::vector<std::string> as_user(const std::string& who, std::vector<std::string> argv) const {
    if (who == "root") return argv;
    std::vector<std::string> with = {"setpriv", "--reuid=" + who, "--regid=" + who, "--init-groups"};
    with.insert(with.end(), argv.begin(), argv.end());
    return with;
  }

  void run_step(const Step& step) {
    const std::string script = on_scratch(step.script, r);
    const std::string where = "docs/sysop-guide.md:" + std::to_string(step.line) + "\n" + step.script;
    if (script.find("ondrix SET") != std::string::npos) {
      work_set(step.user, script, where);
      return;
    }
    const ProgramRun run = run_program(as_user(step.user, {"sh", "-e", "-c", script}),
                                       {.dir = r + "/cwd", .env = {{"PATH", path()}, {"HOME", r + "/cwd"}}});
    ASSERT_EQ(run.exit_code, 0) << where << run.out << run.err;
    outputs.push_back(run.out);
  }

  // The box that starts SET, in a terminal: the table's forums added, then Exit.
  void work_set(const std::string& who, const std::string& script, const std::string& where) {
    PtyOptions o;
    o.argv = as_user(who, {"/bin/sh", "-e", "-c", script});
    o.cwd = r + "/cwd";
    o.env = {{"PATH", path()}};
    PtySession s(o);
    auto expect = [&](std::string_view text) {
      ASSERT_TRUE(s.wait_for_text(text)) << where << "waiting for \"" << text << "\"\n" << s.screen_dump();
    };
    expect("Press any key to continue...");
    s.send(" ");
    expect("Add a Forum");
    for (const std::vector<std::string>& forum : table.forums) {
      s.send_alt('a');
      expect("Input New Area");
      for (std::size_t i = 0; i < forum.size(); ++i) {
        const std::string& v = forum[i];
        if (kFormRows[i].find(" / ") != std::string::npos) {
          // The 0 a number field shows stays a leading zero.
          const auto [net, node] = net_node(v);
          s.send(net);
          s.send_tab();
          s.send(node);
        } else if (kFormRows[i] == "Delete Imported msgs") {
          if (v == "on") s.send(" ");
        } else {
          s.send(v);
        }
        s.send_tab();
      }
      s.send_f(10);
      expect("Add a Forum");
    }
    s.send_alt('x');
    ASSERT_EQ(s.wait_for_exit(), 0) << where << s.screen_dump();
  }

  // Each forum of ONDRIX.DAT, which SET wrote.
  std::vector<ForumRecord> forums() const {
    const Bytes dat = read_bytes(bbs + "/ondrix/ONDRIX.DAT");
    std::vector<ForumRecord> out;
    for (std::size_t at = 0; at + ForumRecord::kSize <= dat.size(); at += ForumRecord::kSize)
      out.push_back(ondrix::testing::from_bytes<ForumRecord>(dat, at));
    return out;
  }

  // A packet the uplink sent, as the mailer (running as the board's user) leaves it in the inbound.
  void packet_from_uplink(const std::string& area, const std::string& from, const std::string& subject,
                          const std::string& text) {
    root.write("message.txt", text);
    const ProgramRun w = run_program(as_user(kUser, {"crashwrite", "DIR", bbs + "/fidonet/inbound", "FROMNAME", from,
                                                     "FROMADDR", "2:250/1", "TONAME", "All", "TOADDR", "2:250/99",
                                                     "SUBJECT", subject, "AREA", area, "ORIGIN", "The uplink",
                                                     "TEXT", r + "/message.txt"}),
                                     {.dir = r + "/cwd"});
    ASSERT_EQ(w.exit_code, 0) << w.out << w.err;
  }

  // The installed service as systemd starts it, as far as that goes without
  // systemd: its user, group, umask, environment and command, from /. What it
  // changes must lie in its ReadWritePaths, since all else is read-only to it.
  ProgramRun exchange() {
    std::vector<std::pair<std::string, std::string>> env = {{"PATH", path()}};
    for (auto [it, end] = unit.equal_range("Environment"); it != end; ++it) {
      const auto eq = it->second.find('=');
      env.emplace_back(it->second.substr(0, eq), it->second.substr(eq + 1));
    }
    const auto before = snapshot(r);
    const ProgramRun run = run_program(
        {"setpriv", "--reuid=" + the(unit, "User"), "--regid=" + the(unit, "Group"), "--init-groups", "sh", "-c",
         "umask " + the(unit, "UMask") + " && exec \"$0\"", the(unit, "ExecStart")},
        {.dir = "/", .env = env});
    const auto after = snapshot(r);
    std::vector<std::string> touched;
    for (const auto& [file, what] : after)
      if (!before.contains(file) || before.at(file) != what) touched.push_back(file);
    for (const auto& [file, what] : before)
      if (!after.contains(file)) touched.push_back(file);
    const std::vector<std::string> writable = words(the(unit, "ReadWritePaths"));
    for (const std::string& file : touched) {
      bool inside = false;
      for (const std::string& w : writable) inside = inside || file == w || file.rfind(w + "/", 0) == 0;
      EXPECT_TRUE(inside) << file << " changed, outside ReadWritePaths=" << the(unit, "ReadWritePaths");
    }
    return run;
  }

  std::string board_log() const { return "\ncrashmail log:\n" + read_text(bbs + "/fidonet/log/crashmail.log"); }

  TempDir root;
  std::string r;    // stands in for /
  std::string bbs;  // /srv/bbs
  std::vector<Step> steps;
  ForumTable table;
  std::vector<std::string> outputs;  // of each step that ran plainly, in order
  std::multimap<std::string, std::string> unit;
  uid_t uid = 0;
  gid_t gid = 0;
};

TEST_F(SysopGuide, TheStepsMakeTheBoardAsTheTableSays) {
  const std::vector<ForumRecord> made = forums();
  ASSERT_EQ(made.size(), table.forums.size());
  for (std::size_t i = 0; i < made.size(); ++i) {
    const std::vector<std::string>& f = table.forums[i];
    EXPECT_EQ(upper(made[i].area_name()), upper(f[0]));
    EXPECT_EQ(made[i].msg_file_name(), upper(f[1]));
    EXPECT_EQ(made[i].origin_line(), f[2]);
    EXPECT_EQ(made[i].host_path(), upper(f[3]));
    EXPECT_EQ(made[i].fido_path(), upper(f[4]));
    EXPECT_EQ(made[i].delete_imported_byte(), f[5] == "on" ? 1 : 0);
    EXPECT_EQ(std::to_string(made[i].orig_net()) + " / " + std::to_string(made[i].orig_node()), f[6]);
    EXPECT_EQ(std::to_string(made[i].dest_net()) + " / " + std::to_string(made[i].dest_node()), f[7]);
  }
  // Everything the board's user works in is its own: the timer runs as it.
  for (const auto& e : fs::recursive_directory_iterator(bbs)) {
    struct stat st {};
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid) << e.path() << " does not belong to " << kUser;
  }
  // The by-hand run of a new board: a line per forum and pass, nothing to move.
  bool by_hand = false;
  for (const std::string& out : outputs)
    if (out.find("IN  " + made[0].area_name() + ": 0 imported, 0 failed") != std::string::npos) by_hand = true;
  EXPECT_TRUE(by_hand) << "no step printed the first forum's import line";
  EXPECT_NE(read_text(kSource + "/docs/sysop-guide.md").find("`IN  " + made[0].area_name() + ": 0 imported, 0 failed`"),
            std::string::npos)
      << "the guide shows the line as the run prints it";

  // The package's place in the guide: its name carries the version the programs have.
  const std::string shims = read_text(r + "/shims.log");
  const ProgramRun version = run_program({r + "/usr/bin/ondrix", "--version"});
  const std::string number = version.out.substr(version.out.rfind(' ') + 1, version.out.find('\n') - version.out.rfind(' ') - 1);
  EXPECT_NE(shims.find("apt-get install ./ondrix_" + number + "_"), std::string::npos) << shims;
}

TEST_F(SysopGuide, TheInstalledUnitsVerifyAndTheServiceIsFencedIn) {
  const std::string shims = read_text(r + "/shims.log");
  EXPECT_NE(shims.find("systemctl daemon-reload\n"), std::string::npos) << shims;
  const std::string enable = "systemctl enable --now ";
  const auto at = shims.find(enable);
  ASSERT_NE(at, std::string::npos) << shims;
  const std::string timer = shims.substr(at + enable.size(), shims.find('\n', at) - at - enable.size());
  const std::string units = r + "/etc/systemd/system/";
  ASSERT_TRUE(fs::exists(units + timer)) << "the guide enables " << timer << ", which it did not install";

  const ProgramRun verify =
      run_program({"systemd-analyze", "verify", units + timer, units + "fidonet-exchange.service"});
  EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
  EXPECT_EQ(verify.err.find("fidonet-exchange"), std::string::npos) << verify.err;

  const ProgramRun security =
      run_program({"systemd-analyze", "security", "--offline=yes", units + "fidonet-exchange.service"});
  const std::string level = "Overall exposure level for fidonet-exchange.service: ";
  const auto score = security.out.find(level);
  ASSERT_NE(score, std::string::npos) << security.out << security.err;
  EXPECT_LT(std::stod(security.out.substr(score + level.size())), 5.0) << security.out;

  // The board's place and the lock's are the ones the guide made, and writable.
  const std::vector<std::string> writable = words(the(unit, "ReadWritePaths"));
  for (const std::string& w : writable) EXPECT_TRUE(fs::is_directory(w)) << w;
  std::map<std::string, std::string> env;
  for (auto [it, end] = unit.equal_range("Environment"); it != end; ++it)
    env[it->second.substr(0, it->second.find('='))] = it->second.substr(it->second.find('=') + 1);
  EXPECT_EQ(env["BBS"], bbs);
  for (const std::string& p : {env["BBS"], fs::path(env["FIDONET_LOCK"]).parent_path().string()}) {
    bool inside = false;
    for (const std::string& w : writable) inside = inside || p == w || p.rfind(w + "/", 0) == 0;
    EXPECT_TRUE(inside) << p << " is not in ReadWritePaths";
  }
  EXPECT_TRUE(fs::exists(env["CRASHMAIL_PREFS"])) << env["CRASHMAIL_PREFS"];
}

TEST_F(SysopGuide, PacketsInMessagesOnTheBoardAReplyOutPacketsOut) {
  const std::vector<ForumRecord> made = forums();
  ASSERT_EQ(made.size(), 2u);
  const std::string sysop_area = made[0].area_name(), pascal_area = made[1].area_name();
  packet_from_uplink("FIDO_SYSOP", "Anna Remote", "Welcome", "Hello board,\nglad you joined.\n");
  packet_from_uplink("PASCAL", "Carl Coder", "Records", "Read them byte by byte.\n");

  // The first run: crashmail tosses both, ondrix takes them into the forums.
  const ProgramRun first = exchange();
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err << board_log();
  EXPECT_NE(first.out.find("IN  " + sysop_area + ": 1 imported, 0 failed"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("IN  " + pascal_area + ": 1 imported, 0 failed"), std::string::npos) << first.out;
  EXPECT_TRUE(files_in(bbs + "/fidonet/inbound").empty()) << "the packets were tossed";
  EXPECT_TRUE(files_in(bbs + "/c/FIDO/SYSOP").empty()) << "imported .MSG files are erased";

  Bytes host = read_bytes(bbs + "/c/QBOX/SYSOP");
  ASSERT_EQ(host.size() % kHostBlockSize, 0u);
  ASSERT_GE(host.size(), 3 * kHostBlockSize);
  const HostHeader welcome = ondrix::testing::from_bytes<HostHeader>(host, kHostBlockSize);
  EXPECT_EQ(field(welcome.from()), "ANNA REMOTE");
  EXPECT_EQ(field(welcome.subject()), "WELCOME");
  const std::string text(host.begin() + 2 * kHostBlockSize, host.end());
  EXPECT_EQ(text.rfind("Hello board,\xE3glad you joined.\xE3", 0), 0u) << text;
  const Bytes pascal = read_bytes(bbs + "/c/QBOX/PASCAL");
  ASSERT_GE(pascal.size(), 3 * kHostBlockSize);
  EXPECT_EQ(field(ondrix::testing::from_bytes<HostHeader>(pascal, kHostBlockSize).from()),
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
    root.write("srv/bbs/c/QBOX/SYSOP", host);
    Bytes index = read_bytes(bbs + "/c/QBOX/SYSOP.NDX");
    const auto record = ondrix::exchange::index_value(at);
    index.insert(index.end(), record.begin(), record.end());
    root.write("srv/bbs/c/QBOX/SYSOP.NDX", index);
  }

  // The second run: ondrix writes the reply as a .MSG, crashmail packs it for the uplink.
  const ProgramRun second = exchange();
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err << board_log();
  EXPECT_NE(second.out.find("OUT " + sysop_area + ": 1 exported, 0 failed"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("OUT " + pascal_area + ": 0 exported, 0 failed"), std::string::npos) << second.out;
  const std::vector<fs::path> sent = files_in(bbs + "/c/FIDO/SYSOP");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(ondrix::testing::from_bytes<FidoHeader>(read_bytes(sent[0].string())).attributes() & FidoHeader::kAttrSent, 0)
      << "crashmail SCAN took it";

  // Packets out: whatever crashmail left for the mailer, the uplink tosses.
  std::vector<fs::path> outgoing = files_in(bbs + "/fidonet/packets");
  for (const fs::path& p : files_in(bbs + "/fidonet/outbound")) outgoing.push_back(p);
  ASSERT_FALSE(outgoing.empty()) << board_log();
  root.mkdir("uplink/in");
  for (const fs::path& p : outgoing)
    if (p.extension() == ".pkt") fs::copy_file(p, r + "/uplink/in/" + p.filename().string());
  const ProgramRun toss = run_program({"crashmail", "SETTINGS", r + "/uplink.prefs", "TOSS", "NOSECURITY"});
  ASSERT_EQ(toss.exit_code, 0) << toss.out << toss.err;
  const std::vector<fs::path> arrived = files_in(r + "/uplink/echo");
  ASSERT_EQ(arrived.size(), 1u) << toss.out << read_text(r + "/uplink/crashmail.log");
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
  EXPECT_TRUE(files_in(r + "/uplink/echo2").empty()) << "nothing went out in PASCAL";
}

TEST_F(SysopGuide, TheLogsRotateAndTheNextRunStartsThemAgain) {
  ASSERT_EQ(exchange().exit_code, 0) << board_log();
  const std::string log = bbs + "/ondrix/ondrix.log", crashmail_log = bbs + "/fidonet/log/crashmail.log";
  ASSERT_NE(read_text(log).find(forums()[0].area_name()), std::string::npos) << "the guide's ondrix.toml names the log";
  const ProgramRun rotate =
      run_program({"logrotate", "-f", "-s", r + "/logrotate.state", r + "/etc/logrotate.d/ondrix"});
  ASSERT_EQ(rotate.exit_code, 0) << rotate.out << rotate.err;
  for (const std::string& file : {log, crashmail_log}) {
    EXPECT_TRUE(fs::exists(file + ".1")) << file << " was not rotated\n" << rotate.err;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file << " is not made anew";
    EXPECT_EQ(st.st_uid, uid) << file;
    EXPECT_EQ(st.st_size, 0) << file;
  }
  const ProgramRun next = exchange();
  ASSERT_EQ(next.exit_code, 0) << next.out << next.err << board_log();
  EXPECT_NE(read_text(log).find(forums()[0].area_name()), std::string::npos) << "the next run writes the new log";
  EXPECT_FALSE(read_text(crashmail_log).empty());
}

TEST_F(SysopGuide, ASecondStartWaitsForTheLockOfTheFirst) {
  packet_from_uplink("PASCAL", "Carl Coder", "Records", "Read them byte by byte.\n");
  std::string lock_path;
  for (auto [it, end] = unit.equal_range("Environment"); it != end; ++it)
    if (it->second.rfind("FIDONET_LOCK=", 0) == 0) lock_path = it->second.substr(13);
  ASSERT_FALSE(lock_path.empty());
  // Close-on-exec: the exchange started below must not inherit (and so hold) it.
  const int lock = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::fchown(lock, uid, gid), 0);  // as the exchange before it left it
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);    // a run in progress holds it

  // The exchange runs in a child of its own, so this process can watch it wait.
  const std::string log = r + "/waiting.log";
  const pid_t waiting = ondrix::testing::start_child([&] {
    ::close(lock);  // the lock is the parent's: a forked copy would hold it too
    const ProgramRun run = exchange();
    std::ofstream(log, std::ios::binary) << run.out << run.err;
    // A check that failed in here fails the test through the exit code.
    return ::testing::Test::HasFailure() ? 99 : run.exit_code;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  EXPECT_EQ(::waitpid(waiting, &status, WNOHANG), 0) << "the exchange must wait for the lock";
  EXPECT_EQ(files_in(bbs + "/fidonet/inbound").size(), 1u) << "nothing tossed while the lock is held";

  ::close(lock);
  EXPECT_EQ(ondrix::testing::wait_child(waiting), 0) << read_text(log);
  EXPECT_TRUE(files_in(bbs + "/fidonet/inbound").empty());
  EXPECT_NE(read_text(log).find("IN  " + forums()[1].area_name() + ": 1 imported, 0 failed"), std::string::npos)
      << read_text(log);
}

}  // namespace
