#pragma once
// A board of one forum for the real ondrix program, and runs of it that may
// be killed part-way.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "config/forum_record.h"
#include "testing/exchange_run.h"
#include "testing/temp_dir.h"

namespace ondrix::reliability {

using exchange::test::Bytes;

// <dir>/ONDRIX.CFG and ONDRIX.DAT naming forum GENERAL: host file
// C:\HOST\GENERAL.MSG, FidoNet directory C:\FIDO\, files erased once imported.
inline void write_program_board(const testing::TempDir& dir) {
  dir.mkdir("HOST");
  dir.mkdir("FIDO");
  dir.write("ONDRIX.CFG", "Ondrix\r\nThe Sysop\r\n2\r\n");
  config::ForumRecord r;
  r.set_area_name("GENERAL");
  r.set_msg_file_name("GENERAL.MSG");
  r.set_host_path("C:\\HOST\\");
  r.set_fido_path("C:\\FIDO\\");
  r.set_origin_line("My Board");
  r.set_orig_net(250);
  r.set_orig_node(17);
  r.set_delete_imported_byte(1);
  dir.write("ONDRIX.DAT", Bytes(r.bytes().begin(), r.bytes().end()));
}

struct OndrixRun {
  bool killed = false;
  int exit_code = -1;
  std::string err;  // standard error, when it was kept
  std::chrono::microseconds took{};  // from the start to its end (or its kill)
};

// Runs `binary word` in `dir`; kills it after `kill_after` unless that is
// zero; with `file_size_limit`, under that RLIMIT_FSIZE.
inline OndrixRun run_ondrix(const std::string& binary, const std::string& dir, const std::string& word,
                              std::chrono::microseconds kill_after = {}, rlim_t file_size_limit = 0) {
  const std::string drive = "ONDRIX_DRIVE_C=" + dir;
  std::vector<std::string> env = {drive, "PATH=/nonexistent", "LANG=C"};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = binary, arg = word;
  char* argv[] = {program.data(), arg.data(), nullptr};
  const std::string err_path = dir + "/stderr";
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open("/dev/null", O_WRONLY);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    // Files other threads of the test have open (boards being written) are
    // not the program's: a writer's descriptor would hold their .msg open.
    ::close_range(3, ~0u, 0);
    if (file_size_limit != 0) {
      struct rlimit lim {file_size_limit, file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(126);
    }
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  OndrixRun run;
  int status = 0;
  if (kill_after.count() > 0) {
    // Waits on the child itself, so a run that ends before its kill is seen
    // ending (and `took` is its own time, not the kill's).
    bool ended = false;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      const timespec wait{static_cast<time_t>(kill_after.count() / 1000000), static_cast<long>(kill_after.count() % 1000000) * 1000};
      ended = ::ppoll(&p, 1, &wait, nullptr) == 1;
      ::close(pidfd);
    } else {
      std::this_thread::sleep_for(kill_after);
    }
    if (!ended) ::kill(pid, SIGKILL);
  }
  ::waitpid(pid, &status, 0);
  run.took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (::access(err_path.c_str(), F_OK) == 0) {  // a child killed at once made none
    const Bytes err = testing::read_bytes(err_path);
    run.err.assign(err.begin(), err.end());
  }
  return run;
}

}  // namespace ondrix::reliability
