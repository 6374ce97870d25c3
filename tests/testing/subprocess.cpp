/*
 * Runs code or whole programs in forked children and turns their wait status into one number. The
 * lighter path is start_child() followed by wait_child(), which run_in_child() joins after setting
 * limits. run_program() does its own fork, since it must wire pipes, directory, user and
 * environment before the exec, then drains both outputs and reaps the child. Failures in the
 * parent throw; failures in the child can only show as exit codes.
 */
#include "testing/subprocess.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdexcept>

extern char** environ;

namespace ondrix::testing {

// The order matters: groups and gid go first, because after setuid() the process no longer has the
// right to change them.
bool drop_privileges() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(kUnprivilegedUid) == 0 && ::setuid(kUnprivilegedUid) == 0;
}

int exit_code_of(int wait_status) {
  // Exit code 3 stays 3; a child killed by SIGKILL (9) gives 128 + 9 = 137.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

pid_t start_child(const std::function<int()>& body) {
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // _exit() keeps the child from running the parent's exit handlers and static destructors. It
  // flushes no stdio either, so a body that prints must flush for itself.
  if (pid == 0) ::_exit(body());
  return pid;
}

int wait_child(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
  return exit_code_of(status);
}

int run_in_child(const std::function<int()>& body, const ChildOptions& options) {
  return wait_child(start_child([&] {
    if (options.unprivileged && !drop_privileges()) return 99;
    if (options.file_size_limit != 0) {
      // By default a write past the limit kills the process with SIGXFSZ; ignored, the write fails
      // with EFBIG and the body can see it. A failed setrlimit() ends the child with 98.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{options.file_size_limit, options.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 98;
    }
    return body();
  }));
}

namespace {

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& over) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    // The "=" is part of the match, so setting PATH does not remove a variable such as PATH_INFO.
    for (const auto& kv : over) replaced = replaced || entry.rfind(kv.first + "=", 0) == 0;
    if (!replaced) out.push_back(entry);
  }
  for (const auto& [k, v] : over) out.push_back(k + "=" + v);
  return out;
}

// The pointers lead into `strings`, which must outlive them unchanged; the closing null is what
// exec needs to find the end.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ProgramRun run_program(const std::vector<std::string>& argv, const ProgramOptions& options) {
  if (argv.empty()) throw std::invalid_argument("run_program: no program");
  std::vector<std::string> env_strings = environment_with(options.env);
  std::vector<std::string> argv_strings = argv;
  std::vector<char*> envp = pointers_to(env_strings);
  std::vector<char*> args = pointers_to(argv_strings);

  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  if (::pipe(err_pipe) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    throw std::runtime_error("pipe failed");
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in < 0 || ::dup2(null_in, 0) < 0 || ::dup2(out_pipe[1], 1) < 0 || ::dup2(err_pipe[1], 2) < 0)
      ::_exit(126);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    if (!options.dir.empty() && ::chdir(options.dir.c_str()) != 0) ::_exit(126);
    if (options.unprivileged && !drop_privileges()) ::_exit(126);
    // execvp() takes both the new environment and its search PATH from environ, so a PATH given in
    // options.env also decides where the program is found.
    environ = envp.data();
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // With no read end left, the program's writes to standard output raise SIGPIPE or fail with
  // EPIPE. poll() passes over an entry whose descriptor is -1.
  if (options.reader_gone) {
    ::close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  ProgramRun run;
  // Both pipes at once, so a program filling one cannot stall on the other.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = options.reader_gone ? 1 : 2;
  while (open_fds > 0) {
    // The 20 s start again with each round, so a slow program that keeps writing is not cut off.
    const int ready = ::poll(fds, 2, 20000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // a hung program fails the test that runs it
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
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
  // Pipes still open here mean that the loop gave up; without the kill, waitpid() could block on a
  // hung program.
  if (open_fds > 0) ::kill(pid, SIGKILL);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
  run.exit_code = exit_code_of(status);
  return run;
}

}  // namespace ondrix::testing
