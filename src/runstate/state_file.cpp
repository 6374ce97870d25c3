#include "runstate/state_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/io_error.h"

namespace ondrix::exchange {
namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path) {
  throw platform::IoError("cannot " + what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

std::optional<std::string> read_state_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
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
  platform::replace_file(path, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

void replace_state_file_unflushed(const std::string& path, const std::string& content) {
  const std::string temp = path + ".new";
  ::unlink(temp.c_str());  // one a killed run left
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) fail("create", temp);
  const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  const int write_errno = errno;
  if (::close(fd) != 0 || !written) {
    if (!written) errno = write_errno;
    ::unlink(temp.c_str());
    fail("write", temp);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    fail("replace", path);
  }
}

}  // namespace ondrix::exchange
