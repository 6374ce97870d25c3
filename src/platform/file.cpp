/*
 * Wraps POSIX descriptors, mappings and path calls. Most failures become exceptions with the path
 * and errno, while expected outcomes such as a taken name or a busy lock come back as values. A
 * File owns one descriptor, with -1 for none, and keeps the path for its messages; a FileMapping
 * owns its pages in the same way. Files Ondrix keeps for itself pass through require_own_kind,
 * which refuses links and special files. Many steps that change a file or directory are told to
 * observe just before the system call.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/file_observer.h"
#include "platform/io_error.h"
#include "platform/write_all.h"

namespace ondrix::platform {

// The permissions matter only to the two creating modes, and the umask is taken off them.
// CreateNew fails when the name exists in whatever form, a dangling link included.
File::File(const std::string& path, Mode mode, unsigned permissions) : path_(path) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::ReadOnly: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    case Mode::CreateOrTruncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  if (mode == Mode::CreateNew || mode == Mode::CreateOrTruncate) observe(FileStep::Create, path);
  fd_ = ::open(path.c_str(), flags, permissions);
  if (fd_ < 0) throw_io_error("cannot open", path, errno);
  // Opening a directory read-only succeeds, so it is turned away here with the error a ReadWrite
  // open gets from the system. The descriptor is closed by hand because no destructor runs for an
  // object whose constructor throws.
  if (mode == Mode::ReadOnly || mode == Mode::ReadWrite) {
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      throw_io_error("cannot open", path, EISDIR);
    }
  }
}

namespace {

FileStamp stamp_from(const struct stat& st) {
  FileStamp s;
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  s.size = static_cast<std::uint64_t>(st.st_size);
  // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005. It is signed because
  // times before 1970 are negative.
  s.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

// The words are chosen to follow "is" in a message, so each carries its own article.
const char* kind_of(mode_t mode) {
  return S_ISDIR(mode)                       ? "a directory"
         : S_ISFIFO(mode)                    ? "a FIFO"
         : S_ISLNK(mode)                     ? "a symbolic link"
         : S_ISSOCK(mode)                    ? "a socket"
         : S_ISCHR(mode) || S_ISBLK(mode)    ? "a device"
                                             : "no regular file";
}

[[noreturn]] void refuse_own(const std::string& path, const std::string& why) {
  throw NotRegularFile("cannot open " + path + ": " + why + "; it is left as it is");
}

// What File::open_own refuses, told by the file's own status.
void require_own_kind(const std::string& path, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) refuse_own(path, "it is a symbolic link, and Ondrix never follows one to a file it keeps");
  if (!S_ISREG(st.st_mode)) refuse_own(path, std::string("it is ") + kind_of(st.st_mode) + ", not a regular file");
  // Writing through one name would also change what the other names show. A file unlinked while
  // open counts 0 names and passes.
  if (st.st_nlink > 1)
    refuse_own(path, "it has " + std::to_string(st.st_nlink) + " names (hard links), where a file Ondrix keeps has one");
}

// A lease break sends the holder SIGIO, whose default action ends the
// process. Ignored before the first lease is asked for; a handler someone
// installed stays.
void ignore_lease_breaks() {
  static std::once_flag once;
  // Other threads wait in call_once until the first has finished, so none can ask for a lease
  // before the signal is dealt with.
  std::call_once(once, [] {
    struct sigaction old {};
    // With SA_SIGINFO set the handler sits in sa_sigaction, so the flag is tested before
    // sa_handler is looked at.
    if (::sigaction(SIGIO, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL)
      return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGIO, &ignore, nullptr);
  });
}

}  // namespace

// The kernel grants a read lease only while nobody has the file open for writing, so asking for
// one is itself the writer check. With None the lease lasts until the descriptor is closed. With
// Unknown the file is still checked and stamped, but nothing holds writers off.
File File::open_regular_leased(const std::string& path, WriterCheck& writer, FileStamp& stamp,
                               int* lease_error) {
  ignore_lease_breaks();
  File f;
  f.path_ = path;
  // O_NOFOLLOW makes a link as the last component fail with ELOOP, and O_NONBLOCK keeps the open
  // from waiting on a FIFO or on someone else's lease.
  f.fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (f.fd_ < 0) {
    if (errno == ELOOP) throw NotRegularFile(path + " is a symbolic link");
    throw_io_error("cannot open", path, errno);
  }
  // Leases are had on regular files only: a refusal for a writer says what
  // the file is; anything else is told by the fstat below.
  if (::fcntl(f.fd_, F_SETLEASE, F_RDLCK) == 0) {
    writer = WriterCheck::None;
  } else if (errno == EAGAIN) {
    writer = WriterCheck::Writing;
    // Returned early: stamp and lease_error are still as the caller passed them, so neither may be
    // read after Writing.
    return f;
  } else {
    writer = WriterCheck::Unknown;
    if (lease_error != nullptr) *lease_error = errno;
  }
  // One fstat both tells the kind of file and stamps it; under the lease
  // nobody can change it until it is closed.
  struct stat st {};
  if (::fstat(f.fd_, &st) != 0) throw_io_error("cannot get the size of", path, errno);
  if (!S_ISREG(st.st_mode)) throw NotRegularFile(path + " is " + kind_of(st.st_mode));
  stamp = stamp_from(st);
  return f;
}

// The kind is judged on the open descriptor and not on the name beforehand, so a name swapped in
// between cannot slip past the check. There is no O_TRUNC: Create on an existing file keeps its
// contents until the caller changes them.
File File::open_own(const std::string& path, Own how, unsigned permissions) {
  // Not blocking on a FIFO: the check below refuses it.
  int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  switch (how) {
    case Own::Read: flags |= O_RDONLY; break;
    case Own::Create: flags |= O_RDWR | O_CREAT; break;
    case Own::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
  }
  if (how != Own::Read) observe(FileStep::Create, path);
  File f;
  f.path_ = path;
  f.fd_ = ::open(path.c_str(), flags, permissions);
  if (f.fd_ < 0) {
    // Kept aside because lstat may overwrite errno. When lstat finds nothing to refuse, the
    // message still gives the reason the open failed.
    const int err = errno;
    struct stat st {};
    // The name itself says what it is; a FIFO no one reads is ENXIO.
    if ((err == ELOOP || err == ENXIO || err == EISDIR) && ::lstat(path.c_str(), &st) == 0) require_own_kind(path, st);
    throw_io_error("cannot open", path, err);
  }
  struct stat st {};
  if (::fstat(f.fd_, &st) != 0) throw_io_error("cannot examine", path, errno);
  require_own_kind(path, st);
  // F_SETFL sets only the status flags: all of ours but O_NONBLOCK.
  ::fcntl(f.fd_, F_SETFL, how == Own::Append ? O_APPEND : 0);
  return f;
}

// Looks at the name itself with lstat, so a link is refused and not followed. Empty means that
// nothing has the name.
std::optional<unsigned> own_file_permissions(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw_io_error("cannot examine", path, errno);
  }
  require_own_kind(path, st);
  // Drops the file type and keeps the permission, set-id and sticky bits: 0100644 gives 0644.
  return static_cast<unsigned>(st.st_mode & 07777);
}

// The file has no name until link_unnamed_as gives it one, so the system discards it if the
// process ends or closes it first. Where such files are not supported the result holds no
// descriptor, and the caller has to test for that before using it.
File File::unnamed_in(const std::string& dir, const std::string& path, unsigned permissions) {
  File file;
  file.path_ = path;
#ifdef O_TMPFILE
  observe(FileStep::Create, dir);
  file.fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, permissions);
  // These three errors mean that the kernel or file system lacks O_TMPFILE; an older kernel sees a
  // plain directory opened for writing and says EISDIR. Anything else, such as a full disk, is a
  // real failure.
  if (file.fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    throw_io_error("cannot create a file in", dir, errno);
#else
  (void)dir;
  (void)permissions;
#endif
  return file;
}

// O_EXCL is what guarantees a new file; the tag only makes a clash unlikely. A clash moves on to
// the next tag, and other errors throw at once.
File File::create_unique(const std::string& prefix, const std::string& suffix, unsigned permissions) {
  static std::atomic<unsigned> counter{0};
  const auto seed = static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0;; ++attempt) {
    char tag[32];
    // The process number and six hex digits: process 42 with 0x1a2b gives "42-001a2b". The counter
    // keeps calls apart that read the same clock value, and the mask holds the tag to 24 bits.
    std::snprintf(tag, sizeof tag, "%d-%06lx", static_cast<int>(::getpid()),
                  (seed + counter.fetch_add(1) * 7919ul) & 0xFFFFFFul);
    File file;
    file.path_ = prefix + tag + suffix;
    // Told once a call, however many names are tried.
    if (attempt == 0) observe(FileStep::Create, file.path_);
    file.fd_ = ::open(file.path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
    if (file.fd_ >= 0) return file;
    // Attempts run from 0 to 100, so the 101st clash in a row is reported as an error.
    if (errno != EEXIST || attempt == 100) throw_io_error("cannot create", file.path_, errno);
  }
}

// An error from close is lost here, since a destructor should not throw; a caller that must know
// calls close() first.
File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

// The source gives up its descriptor. Otherwise both would close the same number, which may by
// then belong to another file.
File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the descriptor it is about to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

// One pread may return less than asked, so it is repeated until the span is full or the file ends.
// A short count thus means the end: 20 bytes wanted at 90 of a 100-byte file return 10. The
// descriptor's own offset does not move.
std::size_t File::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_io_error("cannot read", path_, errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Each round starts behind what is already written: with 4096 bytes done, the next goes to offset
// + 4096. Not for a file opened with Own::Append, where Linux appends whatever offset pwrite is
// given.
void File::write_at(std::uint64_t offset, std::span<const std::uint8_t> data) {
  observe(FileStep::Write, path_, offset, data.size());
  write_all(path_, data.data(), data.size(), [&](std::size_t done, const char* p, std::size_t n) {
    return ::pwrite(fd_, p, n, static_cast<off_t>(offset + done));
  });
}

// Writes at the descriptor's own position, which is sure to be the end only under O_APPEND. The 0
// told to observe is therefore no real offset.
void File::append(std::span<const std::uint8_t> data) {
  observe(FileStep::Write, path_, 0, data.size());
  write_all(path_, data.data(), data.size(),
            [&](std::size_t, const char* p, std::size_t n) { return ::write(fd_, p, n); });
}

std::uint64_t File::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw_io_error("cannot get the size of", path_, errno);
  return static_cast<std::uint64_t>(st.st_size);
}

// A length past the present end grows the file with zero bytes.
void File::truncate(std::uint64_t length) {
  observe(FileStep::Truncate, path_, length);
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) throw_io_error("cannot truncate", path_, errno);
}

// Covers the file's contents, not its name: a new directory entry needs sync_directory as well.
void File::sync() {
  observe(FileStep::Sync, path_);
  if (::fsync(fd_) != 0) throw_io_error("cannot flush", path_, errno);
}

FileStamp File::stamp() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw_io_error("cannot get the size of", path_, errno);
  return stamp_from(st);
}

// Stamps the name itself, so a link gives the link's stamp and not its target's. Every failure,
// not only a missing file, gives an empty result.
std::optional<FileStamp> stamp_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_from(st);
}

// Adding or removing names takes both write and search permission. AT_EACCESS asks for the
// effective user, the one later calls act as.
bool can_change_directory(const std::string& dir) {
  return ::faccessat(AT_FDCWD, dir.empty() ? "." : dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;

}

void File::set_permissions(unsigned mode) {
  if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) throw_io_error("cannot set the permissions of", path_, errno);
}

// A link never replaces an existing name, so NameTaken leaves the file there untouched and this
// one still unnamed. Once named, path_ follows, so later messages show the new name.
File::Naming File::link_unnamed_as(const std::string& name) {
  observe(FileStep::Link, name);
  // Straight from the descriptor where we may (CAP_DAC_READ_SEARCH), else
  // through /proc: the same link, one path lookup less.
  if (::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
    path_ = name;
    return Naming::Named;
  }
  // Only a taken name is final here; other errors may just mean the direct way is not permitted,
  // so the second way is tried.
  if (errno == EEXIST) return Naming::NameTaken;
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    path_ = name;
    return Naming::Named;
  }
  if (errno == EEXIST) return Naming::NameTaken;
  // Without /proc mounted the path through it is not found.
  if (errno == ENOENT) return Naming::Unsupported;
  throw_io_error("cannot create", name, errno);
}

namespace {

// Tries F_SETLK every 20 ms and does not block in F_SETLKW, so that the deadline and keep_waiting
// are both heeded. At least one try is made: a wait of 0 tries once, and 50 tries at about 0, 20,
// 40 and 60 ms before giving up.
bool take_lock(int fd, short type, const std::string& path, int wait_ms, const std::function<bool()>& keep_waiting) {
  // The zeroed start and length cover the whole file, including what is added to it later.
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    if (::fcntl(fd, F_SETLK, &fl) == 0) return true;
    if (errno != EACCES && errno != EAGAIN) throw_io_error("cannot lock", path, errno);
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (keep_waiting && !keep_waiting()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

// These locks belong to the process: two Files in one process do not shut each other out, and
// closing either descriptor of the same file drops the lock. The descriptor must be open for
// writing.
bool File::lock_exclusive(int wait_ms, const std::function<bool()>& keep_waiting) {
  return take_lock(fd_, F_WRLCK, path_, wait_ms, keep_waiting);
}

// Several processes may hold this at once, but not beside an exclusive lock. The descriptor must
// be open for reading.
bool File::lock_shared(int wait_ms, const std::function<bool()>& keep_waiting) {
  return take_lock(fd_, F_RDLCK, path_, wait_ms, keep_waiting);
}

// Asks who would stand in the way of such a lock. The process's own locks are not reported, and
// the answer may be out of date once it returns. 0 stands for nobody, a holder without a number,
// or a failed query.
long File::lock_holder(bool shared) const {
  struct flock fl {};
  fl.l_type = shared ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd_, F_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return 0;
  return fl.l_pid > 0 ? static_cast<long>(fl.l_pid) : 0;  // an open file description lock names none
}

// Device and inode together identify a file, so this is true through a link or a second hard link
// too. It turns false once another file is renamed over the name.
bool File::is_file_at(const std::string& path) const {
  struct stat mine {}, named {};
  if (::fstat(fd_, &mine) != 0) throw_io_error("cannot examine", path_, errno);
  if (::stat(path.c_str(), &named) != 0) return false;
  return mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

void File::close() {
  if (fd_ < 0) return;
  int fd = fd_;
  // Cleared before the call: Linux frees the number even when close reports an error, and the
  // destructor must not close it again.
  fd_ = -1;
  if (::close(fd) != 0) throw_io_error("cannot close", path_, errno);
}

// The file must be open for reading and writing and already at least this long, since touching a
// page wholly past its end raises SIGBUS. The mapping stays valid after the File is closed.
FileMapping File::map_shared(std::uint64_t length) {
  FileMapping m;
  m.path_ = path_;
  // mmap refuses a length of zero, so an empty mapping stands in, with nothing to unmap.
  if (length == 0) return m;
  observe(FileStep::Map, path_, 0, length);
  void* at = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (at == MAP_FAILED) throw_io_error("cannot map", path_, errno);
  m.data_ = static_cast<std::uint8_t*>(at);
  m.length_ = length;
  return m;
}

FileMapping::~FileMapping() {
  if (data_ != nullptr) ::munmap(data_, static_cast<std::size_t>(length_));
}

FileMapping::FileMapping(FileMapping&& other) noexcept
    : data_(other.data_), length_(other.length_), path_(std::move(other.path_)) {
  other.data_ = nullptr;
  other.length_ = 0;
}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
  if (this != &other) {
    // The old pages are released first, as nothing else holds their address.
    if (data_ != nullptr) ::munmap(data_, static_cast<std::size_t>(length_));
    data_ = other.data_;
    length_ = other.length_;
    path_ = std::move(other.path_);
    other.data_ = nullptr;
    other.length_ = 0;
  }
  return *this;
}

void FileMapping::store(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  // Subtracting avoids a sum that could wrap round. In a mapping of 100 bytes at offset 90, 10
  // bytes fit and 20 are refused.
  if (offset > length_ || bytes.size() > length_ - offset)
    throw IoError("cannot write " + path_ + ": past the end of its mapping");
  observe(FileStep::Write, path_, offset, bytes.size());
  std::memcpy(data_ + offset, bytes.data(), bytes.size());
}

// A size no larger than the limit means that reading stopped before the true size was known: 100
// of 100 reads "over 100 bytes", while 150 of 100 reads "150 bytes".
void throw_too_large(const std::string& path, std::uint64_t size, std::uint64_t largest, const std::string& what) {
  throw FileTooLarge("cannot read " + path + ": it is " + (size <= largest ? "over " : "") + std::to_string(size) +
                         " bytes, more than " + what + " can be (" + std::to_string(largest) + " bytes)",
                     size, largest);
}

namespace {

// Reads `fd` to its end, `largest` bytes at most; `expected` is the size its
// status gave (0 for a stream).
std::vector<std::uint8_t> read_to_end(int fd, const std::string& path, std::uint64_t largest, std::uint64_t expected,
                                      const std::string& what) {
  std::vector<std::uint8_t> bytes;
  // Capped by the limit, so a large reported size cannot by itself claim more memory than may be
  // read.
  bytes.reserve(static_cast<std::size_t>(std::min(expected, largest)) + 1);
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_io_error("cannot read", path, errno);
    }
    if (n == 0) return bytes;
    // Grown since its status was taken, or a stream that goes on.
    if (bytes.size() + static_cast<std::size_t>(n) > largest) throw_too_large(path, largest, largest, what);
    // Added only after the check, so the result never exceeds the limit; a file of exactly that
    // size is accepted.
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

}  // namespace

// An oversized regular file is refused by its status before a byte is read. read_to_end counts
// again, because the file may grow meanwhile and a stream has no size to go by.
std::vector<std::uint8_t> read_whole_file(const std::string& path, std::uint64_t largest, const std::string& what,
                                          Owner owner) {
  File f;
  if (owner == Owner::Ondrix) {
    f = File::open_own(path, File::Own::Read);
  } else {
    // A FIFO the sysop names is read as a stream, as any reader would.
    f = File(path, File::Mode::ReadOnly);
  }
  struct stat st {};
  if (::fstat(f.fd_, &st) != 0) throw_io_error("cannot examine", path, errno);
  if (S_ISDIR(st.st_mode)) throw_io_error("cannot read", path, EISDIR);
  const bool regular = S_ISREG(st.st_mode);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (regular && size > largest) throw_too_large(path, size, largest, what);
  return read_to_end(f.fd_, path, largest, regular ? size : 0, what);
}

std::optional<std::vector<std::uint8_t>> read_own_file_if_present(const std::string& path, std::uint64_t largest,
                                                                  const std::string& what) {
  try {
    return read_whole_file(path, largest, what, Owner::Ondrix);
  } catch (const IoError& e) {
    // A missing directory on the way gives ENOENT too and counts as absent. Other errors, a
    // refused link among them, pass on with their own type.
    if (e.error_number() == ENOENT) return std::nullopt;
    throw;
  }
}

// Links are followed, and a path that cannot be examined counts as no.
bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat counts a dangling link as present, unlike the two tests above.
bool path_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string real_path(const std::string& path) {
  // With a null buffer realpath allocates the result, which has to be freed here. A path that
  // cannot be resolved comes back as given.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out = real;
  std::free(real);
  return out;
}

// Follows links, where own_file_permissions refuses them.
std::optional<unsigned> permissions_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<unsigned>(st.st_mode & 07777);
}

void require_writable_if_present(const std::string& path) {
  // An absent file passes. The second call runs only after the first succeeds, so errno gives the
  // reason writing is denied. access asks for the real user, not the effective one.
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0)
    throw_io_error("cannot write", path, errno);
}

// For clean-up, where an earlier error matters more: failure is ignored and observe is not told.
void remove_quietly(const std::string& path) noexcept { ::unlink(path.c_str()); }

void remove_file(const std::string& path) {
  observe(FileStep::Unlink, path);
  if (::unlink(path.c_str()) != 0) throw_io_error("cannot erase", path, errno);
}

// On success both names lead to the same file, and removing the old one is left to the caller.
bool link_no_replace(const std::string& from, const std::string& to) {
  observe(FileStep::Link, to);
  if (::link(from.c_str(), to.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  throw_io_error("cannot link " + from + " to", to, errno);
}

// Other processes see either the old file or the new one under the name, never a gap. Both names
// must lie on one file system.
void rename_over(const std::string& from, const std::string& to) {
  observe(FileStep::Rename, to);
  if (::rename(from.c_str(), to.c_str()) != 0) throw_io_error("cannot rename " + from + " to", to, errno);
}

void sync_directory(const std::string& dir) {
  observe(FileStep::SyncDirectory, dir);
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw_io_error("cannot open directory", dir, errno);
  int rc = ::fsync(fd);
  // Saved before close, which may change errno.
  int err = errno;
  ::close(fd);
  // Some file systems cannot flush a directory and answer EINVAL; that is let pass.
  if (rc != 0 && err != EINVAL) throw_io_error("cannot flush directory", dir, err);
}

}  // namespace ondrix::platform

namespace ondrix::platform {

// Flushes everything on the file system that holds the directory, so one call can stand for many
// single syncs, at the cost of writing out other programs' data too.
void sync_file_system(const std::string& dir) {
  observe(FileStep::SyncFileSystem, dir);
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw_io_error("cannot open directory", dir, errno);
  const int rc = ::syncfs(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) throw_io_error("cannot flush the file system of", dir, err);
}

}  // namespace ondrix::platform
