/*
 * Creates a file with its full contents before it has its final name, then links it and flushes it
 * in separate steps. The constructor opens an unnamed file, or a temporary one where that is
 * unsupported, writes the bytes and records the stamp. link_as may then be tried with several
 * paths until one is free, and sync_and_close comes after it, since its errors use the linked
 * name. The destructor closes and unlinks whatever is left over.
 */
#include "platform/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/file_observer.h"
#include "platform/io_error.h"

namespace ondrix::platform {
namespace {

void write_all(int fd, std::span<const std::uint8_t> bytes, const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_io_error("cannot write", path, errno);
    }
    // A write that takes nothing would make this loop spin for ever, so it is reported as a full
    // disk.
    if (n == 0) throw_io_error("cannot write", path, ENOSPC);
    done += static_cast<std::size_t>(n);
  }
}

std::atomic<unsigned> g_serial{0};

}  // namespace

PendingFile::PendingFile(const std::string& dir, std::span<const std::uint8_t> bytes) {
#ifdef O_TMPFILE
  fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  // These three errors lead to the named fallback below; others, such as EACCES, are final.
  if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    throw_io_error("cannot create a file in", dir, errno);
#endif
  if (fd_ < 0) {
    // The process id separates processes and the serial separates files within one; O_EXCL refuses
    // a name that exists all the same.
    temp_ = dir + ".ondrix-" + std::to_string(::getpid()) + "-" + std::to_string(g_serial++) + ".tmp";
    fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      const int err = errno;
      temp_.clear();
      throw_io_error("cannot create a file in", dir, err);
    }
  }
  // The destructor does not run when a constructor throws, so the descriptor and temporary name
  // are released here.
  try {
    observe(FileStep::Write, temp_.empty() ? dir : temp_, 0, bytes.size());
    write_all(fd_, bytes, dir);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw_io_error("cannot get the size of a new file in", dir, errno);
    stamp_.device = static_cast<std::uint64_t>(st.st_dev);
    stamp_.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp_.size = static_cast<std::uint64_t>(st.st_size);
    stamp_.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  } catch (...) {
    ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
    throw;
  }
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : fd_(other.fd_), temp_(std::move(other.temp_)), name_(std::move(other.name_)), stamp_(other.stamp_) {
  other.fd_ = -1;
  // A moved-from string has no guaranteed content; left filled, it would make the old object
  // unlink the new one's file.
  other.temp_.clear();
}

bool PendingFile::link_as(const std::string& path) {
  observe(FileStep::Link, path);
  int rc = 0;
  if (temp_.empty()) {
    // Following this /proc link reaches the open file itself, which has no path of its own to link
    // from.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
  } else {
    rc = ::link(temp_.c_str(), path.c_str());
  }
  if (rc != 0) {
    // The file and its descriptor are unchanged, so the caller can try another path.
    if (errno == EEXIST) return false;
    throw_io_error("cannot create", path, errno);
  }
  name_ = path;
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  return true;
}

void PendingFile::sync_and_close() {
  if (fd_ < 0) return;
  observe(FileStep::Sync, name_);
  const int rc = ::fsync(fd_);
  // close may overwrite errno, so the fsync error is kept first.
  const int err = errno;
  const int closed = ::close(fd_);
  fd_ = -1;
  if (rc != 0) throw_io_error("cannot flush", name_, err);
  if (closed != 0) throw_io_error("cannot write", name_, errno);
}

}  // namespace ondrix::platform
