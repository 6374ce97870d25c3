#pragma once

namespace ondrix::app {

// A write past the file size limit (`ulimit -f`, prlimit) fails with EFBIG
// and is reported like any other failed write, instead of SIGXFSZ ending
// the run without a word. (The crash kind of signal restores the terminal in
// the terminal backend, which owns it.)
void ignore_file_size_signal();

}  // namespace ondrix::app
