/*
 * Reads a small file whole, and replaces one through a sibling named path plus ".new", so that a
 * reader of the path meets the old content or the new, never a mix. The order is write, fsync,
 * close, rename, then fsync of the directory. A failed write, flush or rename removes the sibling
 * and throws platform::IoError.
 */
#include "exchange/state_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/io_error.h"

namespace ondrix::exchange {
namespace {

// Reads errno, so callers save it across close() and unlink(), which may overwrite it.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
  throw platform::IoError("cannot " + what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

std::optional<std::string> read_state_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // A missing file gives nullopt; an empty one gives an empty string.
    if (errno == ENOENT) return std::nullopt;
    fail("open", path);
  }
  std::string content;
  char buf[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      errno = saved;
      fail("read", path);
    }
    if (got == 0) break;
    content.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

void replace_state_file(const std::string& path, const std::string& content) {
  const std::string temp = path + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) fail("create", temp);
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int saved = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      errno = saved;
      fail("write", temp);
    }
    // A short write is no error: the loop goes on from the first byte not yet taken.
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    fail("flush", temp);
  }
  // Comes after the fsync, so a crash cannot leave the path naming data that never reached the
  // disk.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    fail("replace", path);
  }
  const std::size_t slash = path.find_last_of('/');
  // "state" gives ".", "/state" gives "/", "/a/state" gives "/a".
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);  // the rename itself on disk; a failure here loses nothing already there
    ::close(dfd);
  }
}

}  // namespace ondrix::exchange
