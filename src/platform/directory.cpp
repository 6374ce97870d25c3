/*
 * Lists a directory through readdir and finds a name in it whatever its ASCII case. for_each_entry
 * and match_in_directory each open the directory and hand it to read_all, which passes the entries
 * to a callback. A DirectoryEntry only borrows the open descriptor and the name in readdir's
 * buffer, so its questions must be asked inside the callback.
 */
#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/ascii.h"
#include "platform/file.h"
#include "platform/io_error.h"

namespace ondrix::platform {

namespace {

// Opened directory, closed on every way out.
class OpenDirectory {
 public:
  explicit OpenDirectory(const std::string& dir) : dir_(::opendir(dir.c_str())) {}
  ~OpenDirectory() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

void read_all(const std::string& dir, DIR* d, const std::function<void(const DirectoryEntry&)>& each) {
  const int fd = ::dirfd(d);
  for (;;) {
    // readdir returns null at the end and on failure alike; only errno tells them apart, and the
    // callback may have left an old value there.
    errno = 0;
    const struct dirent* e = ::readdir(d);
    if (e == nullptr) {
      if (errno != 0) throw_io_error("cannot read directory", dir, errno);
      return;
    }
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    each(DirectoryEntry(fd, e->d_name, e->d_type));
  }
}

}  // namespace

bool DirectoryEntry::is_regular_file() const {
  // For a link the target decides, so fstatat follows it; a dangling link fails there and counts
  // as no regular file.
  if (type_ != DT_UNKNOWN && type_ != DT_LNK) return type_ == DT_REG;
  struct stat st {};
  return ::fstatat(dir_fd_, name_, &st, 0) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryEntry::is_regular_file_itself() const {
  if (type_ != DT_UNKNOWN) return type_ == DT_REG;
  struct stat st {};
  return ::fstatat(dir_fd_, name_, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

void for_each_entry(const std::string& dir, const std::function<void(const DirectoryEntry&)>& each) {
  OpenDirectory d(dir);
  if (d.get() == nullptr) throw_io_error("cannot read directory", dir, errno);
  read_all(dir, d.get(), each);
}

std::string match_in_directory(const std::string& dir, std::string_view name, EntryKind kind) {
  const std::string base = dir.empty() ? std::string(".") : dir;
  const std::string exact = base + (base.back() == '/' ? "" : "/") + std::string(name);
  // An exact hit needs no listing. Under Any a dangling link counts too.
  if (kind == EntryKind::Any ? path_exists(exact) : is_regular_file(exact)) return std::string(name);
  OpenDirectory d(base);
  if (d.get() == nullptr) return {};
  std::string best;
  read_all(base, d.get(), [&](const DirectoryEntry& e) {
    if (!ascii::equal_ignoring_case(e.name(), name)) return;
    // ONDRIX.DAT replaces a held Ondrix.Dat, as 'N' is below 'n'. The kind is asked last because
    // it may cost a stat.
    if (!best.empty() && !(e.name() < std::string_view(best))) return;
    if (kind == EntryKind::RegularFile && !e.is_regular_file()) return;
    best = std::string(e.name());
  });
  return best;
}

}  // namespace ondrix::platform
