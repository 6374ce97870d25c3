#include "board.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "config/forum_record.h"

namespace ondrix::e2e {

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

std::string forum_name(int i) { return (i < 10 ? "F0" : "F") + std::to_string(i); }

void Board::write_config(const std::string& text) {
  dir_.write("ONDRIX.CFG", text);
  ::chmod((dir_ / "ONDRIX.CFG").c_str(), 0644);
}

void Board::write_forum_file(const std::vector<std::uint8_t>& bytes) {
  dir_.write("ONDRIX.DAT", bytes);
  ::chmod((dir_ / "ONDRIX.DAT").c_str(), 0666);
}

void Board::write_forums(int count) {
  std::vector<std::uint8_t> bytes;
  for (int i = 1; i <= count; ++i) {
    const std::string name = forum_name(i);
    config::ForumRecord r;
    r.set_area_name(name);
    r.set_msg_file_name(name);
    r.set_host_path("C:\\QBOX\\");
    r.set_fido_path("C:\\FIDO\\" + name + "\\");
    r.set_origin_line("Test board");
    r.set_orig_net(250);
    r.set_orig_node(1);
    bytes.insert(bytes.end(), r.bytes().begin(), r.bytes().end());
    dir_.mkdir("FIDO/" + name);
    ::chmod((dir_ / ("FIDO/" + name)).c_str(), 0777);
  }
  write_forum_file(bytes);
}

void Board::write_host_base(const std::string& name) {
  dir_.write("QBOX/" + name, std::vector<std::uint8_t>(128, 0));
  dir_.write("QBOX/" + name + ".NDX", std::vector<std::uint8_t>());
  ::chmod((dir_ / ("QBOX/" + name)).c_str(), 0666);
  ::chmod((dir_ / ("QBOX/" + name + ".NDX")).c_str(), 0666);
}

std::vector<std::pair<std::string, std::string>> Board::env() const {
  return {{"PATH", "/nonexistent"}, {"TERM", "xterm-256color"}, {"ONDRIX_DRIVE_C", dir_.path()}};
}

std::optional<uid_t> Board::run_as() const {
  if (::geteuid() == 0) return 65534;
  return std::nullopt;
}

PipedRun run_piped(const Board& board, const std::vector<std::string>& args, bool reader_gone) {
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& kv : board.env()) replaced = replaced || entry.rfind(kv.first + "=", 0) == 0;
    if (!replaced) env_strings.push_back(entry);
  }
  for (const auto& [k, v] : board.env()) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings{board.program()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    if (::chdir(board.path().c_str()) != 0) ::_exit(126);
    if (auto uid = board.run_as(); uid && (::setgid(*uid) != 0 || ::setuid(*uid) != 0)) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (reader_gone) {
    ::close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  PipedRun run;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = reader_gone ? 1 : 2;
  while (open_fds > 0) {
    if (::poll(fds, 2, 20000) <= 0) break;  // a hung program fails the test below
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  if (open_fds > 0) ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace ondrix::e2e
