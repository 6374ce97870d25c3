/*
 * Creates a file that appears under its name with all its bytes or not at all. The content goes
 * into an unnamed file in the target's directory, which is then linked to the path; where that
 * cannot be done, a named temporary file is linked instead. Linking, unlike renaming, fails on an
 * existing target, which is reported as false.
 */
#include "exchange/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file.h"
#include "platform/io_error.h"

namespace ondrix::exchange {
namespace {

// Keeps the slash so that a file name can be appended: a/b gives a/.
std::string directory_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

void write_all(int fd, std::span<const std::uint8_t> bytes, const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      platform::throw_io_error("cannot write", path, errno);
    }
    // A zero return sets no errno and could repeat for ever, so it is reported as a full disk.
    if (n == 0) platform::throw_io_error("cannot write", path, ENOSPC);
    done += static_cast<std::size_t>(n);
  }
}

// An unnamed file in the directory: nothing of it is ever visible until the
// link, and a killed run leaves nothing behind. -1 where the file system
// cannot make one.
int open_unnamed(const std::string& dir) {
#ifdef O_TMPFILE
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd >= 0) return fd;
  // These errors are taken to mean that O_TMPFILE is unsupported here; others, such as a missing
  // permission, are thrown.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    platform::throw_io_error("cannot create a file in", dir, errno);
#endif
  return -1;
}

void write_and_close(int fd, std::span<const std::uint8_t> bytes, const std::string& path) {
  try {
    write_all(fd, bytes, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) platform::throw_io_error("cannot write", path, errno);
}

}  // namespace

bool create_complete_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::string dir = directory_of(path);
  int fd = open_unnamed(dir);
  if (fd >= 0) {
    try {
      write_all(fd, bytes, path);
    } catch (...) {
      ::close(fd);
      throw;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    int rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
    // Saved now because close may overwrite errno.
    int err = errno;
    // A failed close can mean lost data, so the name just made is removed again.
    if (::close(fd) != 0 && rc == 0) {
      int close_err = errno;
      ::unlink(path.c_str());
      platform::throw_io_error("cannot write", path, close_err);
    }
    if (rc == 0) return true;
    if (err == EEXIST) return false;
    if (err != ENOENT) platform::throw_io_error("cannot create", path, err);
    // No /proc: fall through to a named temporary file.
  }

  // A killed run with the same process id may have left this name behind; O_EXCL would fail on it
  // without the unlink.
  const std::string temp = dir + ".ondrix-" + std::to_string(::getpid()) + ".tmp";
  ::unlink(temp.c_str());
  fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) platform::throw_io_error("cannot create", path, errno);
  try {
    write_and_close(fd, bytes, temp);
    bool linked = platform::link_no_replace(temp, path);
    ::unlink(temp.c_str());
    return linked;
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

}  // namespace ondrix::exchange
