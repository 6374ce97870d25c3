/*
 * Builds a throwaway board on disk and runs a copy of ondrix in it. The constructor prepares the
 * directories, the write functions then add the configuration, forum file and message bases a test
 * wants, and run_piped starts the program with the environment from env(). Files and directories
 * get explicit modes because the program may run as a different user from the test.
 */
#include "board.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "config/forum_record.h"
#include "testing/forum_file_bytes.h"
#include "testing/subprocess.h"

namespace ondrix::e2e {

// chmod is not subject to the umask, so these modes hold under whatever umask the tests run. The
// program's directory can be read and entered by others, while the board's directories are open
// for writing too.
Board::Board() {
  // The build tree may not be reachable by the unprivileged user: run a copy.
  program_ = bin_ / "ondrix";
  std::filesystem::copy_file(ONDRIX_BINARY, program_);
  ::chmod(bin_.path().c_str(), 0755);
  ::chmod(program_.c_str(), 0755);
  dir_.mkdir("QBOX");
  dir_.mkdir("FIDO");
  ::chmod(dir_.path().c_str(), 0777);
  ::chmod((dir_ / "QBOX").c_str(), 0777);
  ::chmod((dir_ / "FIDO").c_str(), 0777);
}

// Pads to two digits: 7 gives "F07" and 12 gives "F12".
std::string forum_name(int i) { return (i < 10 ? "F0" : "F") + std::to_string(i); }

void Board::write_config(const std::string& text) {
  dir_.write("ONDRIX.CFG", text);
  ::chmod((dir_ / "ONDRIX.CFG").c_str(), 0644);
}

void Board::write_forum_file(const std::vector<std::uint8_t>& bytes) {
  dir_.write("ONDRIX.DAT", bytes);
  ::chmod((dir_ / "ONDRIX.DAT").c_str(), 0666);
}

void Board::write_forums(int count, bool delete_imported) {
  std::vector<config::ForumRecord> records;
  for (int i = 1; i <= count; ++i) {
    const std::string name = forum_name(i);
    config::ForumRecord r;
    r.set_area_name(name);
    r.set_msg_file_name(name);
    // All forums share this host directory, so the message file name alone keeps their bases
    // apart.
    r.set_host_path("C:\\QBOX\\");
    r.set_fido_path("C:\\FIDO\\" + name + "\\");
    r.set_origin_line("Test board");
    r.set_orig_net(250);
    r.set_orig_node(1);
    r.set_delete_imported_byte(delete_imported ? 1 : 0);
    records.push_back(r);
    dir_.mkdir("FIDO/" + name);
    ::chmod((dir_ / ("FIDO/" + name)).c_str(), 0777);
  }
  write_forum_file(testing::forum_file_bytes(records));
}

void Board::write_host_base(const std::string& name) {
  dir_.write("QBOX/" + name, std::vector<std::uint8_t>(128, 0));
  dir_.write("QBOX/" + name + ".NDX", std::vector<std::uint8_t>());
  ::chmod((dir_ / ("QBOX/" + name)).c_str(), 0666);
  ::chmod((dir_ / ("QBOX/" + name + ".NDX")).c_str(), 0666);
}

void Board::give_to_program_user(const std::string& path) {
  // Changing the owner takes root. The same number serves as user and group.
  if (::geteuid() == 0) ::chown(path.c_str(), testing::kUnprivilegedUid, testing::kUnprivilegedUid);
}

std::vector<std::pair<std::string, std::string>> Board::env() const {
  return {{"PATH", "/nonexistent"}, {"TERM", "xterm-256color"}, {"ONDRIX_DRIVE_C", dir_.path()}};
}

PipedRun run_piped(const Board& board, const std::vector<std::string>& args, bool reader_gone) {
  // The program's path goes first, as argv[0], and the caller's words follow it.
  std::vector<std::string> argv{board.program()};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::run_program(
      argv, {.dir = board.path(), .env = board.env(), .unprivileged = true, .reader_gone = reader_gone});
}

}  // namespace ondrix::e2e
