#pragma once
// Child processes for the tests: a body run in a fork, or a program run whole
// with its output caught.
#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ondrix::testing {

// The ordinary user the tests become when they run as root, since root may
// read and write anything and file permissions would never bite.
inline constexpr uid_t kUnprivilegedUid = 65534;

// In a child: as root, becomes the unprivileged user (groups too); otherwise
// does nothing. False when the switch failed.
bool drop_privileges();

// A wait() status as a shell reports it: the exit code, or 128 + the signal.
int exit_code_of(int wait_status);

struct ChildOptions {
  bool unprivileged = false;   // drop_privileges() first
  rlim_t file_size_limit = 0;  // a "disk full" past this many bytes (0: none)
};

// Forks a child that runs `body` and ends with its return value; for tests
// that do something to the child while it runs. wait_child() reaps it.
pid_t start_child(const std::function<int()>& body);
int wait_child(pid_t pid);  // its exit code, as exit_code_of()

// Runs `body` in a forked child and returns its exit code; the child ends
// with the body's return value. A failed privilege drop ends it with 99.
int run_in_child(const std::function<int()>& body, const ChildOptions& options = {});

struct ProgramOptions {
  std::string dir{};                                        // working directory ("" keeps ours)
  std::vector<std::pair<std::string, std::string>> env{};   // set over our environment
  bool unprivileged = false;                                // drop_privileges() before exec
  bool reader_gone = false;                                 // nobody reads standard output
};

struct ProgramRun {
  int exit_code = -1;  // 126: the child could not be set up, 127: exec failed
  std::string out;
  std::string err;
};

// Runs argv[0] (searched on PATH when it has no slash) with standard input
// from /dev/null and both outputs read to their end; a program silent for
// 20 s is killed.
ProgramRun run_program(const std::vector<std::string>& argv, const ProgramOptions& options = {});

}  // namespace ondrix::testing
