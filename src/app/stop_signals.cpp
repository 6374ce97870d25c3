/*
 * Turns the first SIGTERM, SIGHUP or SIGINT into a stored number and a byte in a pipe, so ordinary
 * code can poll for a stop or wait on a descriptor. The handler and the accessors share file-level
 * state, which the constructor sets up and the destructor takes down.
 */
#include "app/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace ondrix::app {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kCount = 3;

volatile sig_atomic_t g_received = 0;
int g_wake[2] = {-1, -1};
struct sigaction g_old[kCount]{};

void on_stop(int sig) {
  const int saved = errno;
  if (g_received == 0) g_received = sig;
  if (g_wake[1] >= 0) (void)!::write(g_wake[1], "s", 1);
  errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
  g_received = 0;
  if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_stop;
  sa.sa_flags = 0;  // no restart: a wait for a key returns and sees the request
  for (int i = 0; i < kCount; ++i) sigaction(kStopSignals[i], &sa, &g_old[i]);
}

StopSignals::~StopSignals() {
  // The old handlers go back before the pipe is closed, so a signal during the closes no longer
  // runs on_stop.
  for (int i = 0; i < kCount; ++i) sigaction(kStopSignals[i], &g_old[i], nullptr);
  for (int& fd : g_wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

int StopSignals::received() { return g_received; }

int StopSignals::wake_fd() { return g_wake[0]; }

}  // namespace ondrix::app
