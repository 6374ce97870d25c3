/*
 * Makes a write past the file-size limit return an error instead of ending the process.
 */
#include "app/fatal_signals.h"

#include <csignal>

namespace ondrix::app {

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace ondrix::app
