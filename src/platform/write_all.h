#pragma once
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "platform/io_error.h"

namespace ondrix::platform {

// Writes `size` bytes from `data` through `step(done, pointer, count)`, one
// write(2) or pwrite(2) call for the bytes from `done` on, until all are
// written: a call cut short by a signal or writing only part is carried on.
// Throws IoError "cannot write <path>: why" for a failed call, ENOSPC for one
// that wrote nothing, as every write of a File does.
template <typename Step>
void write_all(const std::string& path, const void* data, std::size_t size, Step&& step) {
  const char* const bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = step(done, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_io_error("cannot write", path, errno);
    }
    if (n == 0) throw_io_error("cannot write", path, ENOSPC);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace ondrix::platform
