#pragma once
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

// Header only, so the terminal backend uses it without linking the platform library.
namespace ondrix::platform {

// Writes `size` bytes from `data` through `step(done, pointer, count)`, one
// write(2) or pwrite(2) call for the bytes from `done` on, until all are
// written: a call cut short by a signal or writing only part is carried on.
// Returns 0, or the errno of the failed call (ENOSPC for one that wrote nothing).
template <typename Step>
int write_all(const void* data, std::size_t size, Step&& step) {
  const char* const bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = step(done, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace ondrix::platform
