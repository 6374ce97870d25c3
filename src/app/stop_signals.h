#pragma once

namespace ondrix::app {

// SIGTERM, SIGHUP and SIGINT ask the program to stop rather than kill it:
// the run finishes the message at hand, the page is cleared as at a normal
// end, the problems are listed, and the exit code is 128 + the signal.
// Installed for the life of the object (one at a time); the old handlers
// come back when it goes.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The first stop signal received, or 0.
  static int received();
  static bool requested() { return received() != 0; }
  // Readable once a stop signal has come (for a wait on the terminal); -1 when none is installed.
  static int wake_fd();
};

}  // namespace ondrix::app
