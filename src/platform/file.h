#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/io_error.h"

namespace ondrix::platform {

// What tells one version of a file from another: a writer that changes it
// moves its size or its modification time.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  // The inode's change time, which no writer can set back. Not part of ==:
  // the stamps kept in records have none.
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified_ns == o.modified_ns;
  }
  // The same version, its change time too.
  bool unchanged_from(const FileStamp& o) const { return *this == o && changed_ns == o.changed_ns; }
};

// A name that is there but is no regular file (a link, FIFO, device or directory).
class NotRegularFile : public IoError {
 public:
  using IoError::IoError;
};

// A file longer than whatever it holds can ever be: refused unread.
class FileTooLarge : public IoError {
 public:
  FileTooLarge(const std::string& message, std::uint64_t size, std::uint64_t largest)
      : IoError(message), size_(size), largest_(largest) {}
  std::uint64_t size() const { return size_; }
  std::uint64_t largest() const { return largest_; }

 private:
  std::uint64_t size_, largest_;
};

// "cannot read <path>: it is <size> bytes, more than <what> can be (<largest> bytes)"
[[noreturn]] void throw_too_large(const std::string& path, std::uint64_t size, std::uint64_t largest,
                                  const std::string& what);

class FileMapping;

// Who named a file decides how far the name is trusted: the sysop's files
// (the settings, the board's files) may be links; a file Ondrix keeps for
// itself may not (File::open_own).
enum class Owner { Sysop, Ondrix };

// Whether another process holds a file open for writing.
enum class WriterCheck { None, Writing, Unknown };

// A file opened by path, read and written at explicit 64-bit offsets. Every
// failed step throws IoError naming the file; a short read is not an error
// and returns the count actually read.
class File {
 public:
  enum class Mode {
    ReadOnly,        // existing file, reading
    ReadWrite,       // existing file, reading and writing
    CreateNew,       // new file, fails when the name exists (no replacing)
    CreateOrTruncate // new or emptied file
  };

  File() = default;
  File(const std::string& path, Mode mode, unsigned permissions = 0644);
  // A new file with no name yet in directory `dir`; `path` is the name it is
  // meant to get (for messages and link_unnamed). Not open where the file
  // system cannot make unnamed files.
  static File unnamed_in(const std::string& dir, const std::string& path, unsigned permissions = 0644);
  // A new file under a name no other file has: `prefix`, a few characters,
  // `suffix`. path() tells the name.
  static File create_unique(const std::string& prefix, const std::string& suffix, unsigned permissions);
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading without following a link and without
  // waiting on a FIFO (anything but a regular file throws NotRegularFile),
  // then asks for a read lease. A lease had (None) is held until the file is
  // closed: a writer that opens the file meanwhile waits for that close, so
  // what is read stays as it was when `stamp` was taken. Writing: a writer
  // holds the file open, and `stamp` is not taken. Unknown: no lease can be
  // had (not the owner, or a file system without leases); `lease_error`,
  // when given, is then set to the errno of the refusal. The lease break
  // signal is ignored, so a writer can never end the process.
  static File open_regular_leased(const std::string& path, WriterCheck& writer, FileStamp& stamp,
                                  int* lease_error = nullptr);

  // A file Ondrix keeps for itself (intent records, state files, its log):
  // the name is never followed as a link, and anything there but a regular
  // file with this one name (a link, a FIFO, a second hard link, a directory)
  // is refused with NotRegularFile before a byte of it is read, cut or
  // written. Create and Append make the file when it is missing; Append
  // writes each append() at the end.
  enum class Own { Read, Create, Append };
  static File open_own(const std::string& path, Own how, unsigned permissions = 0644);

  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
  void write_at(std::uint64_t offset, std::span<const std::uint8_t> data);
  // Writes at the end of a file opened with Own::Append.
  void append(std::span<const std::uint8_t> data);
  std::uint64_t size() const;
  void truncate(std::uint64_t length);
  void sync();
  void set_permissions(unsigned mode);
  // Gives an unnamed file the name path(), never replacing a file there.
  enum class Naming { Named, NameTaken, Unsupported /* no /proc */ };
  Naming link_unnamed() { return link_unnamed_as(path_); }
  // The same under another name than the one it was meant for.
  Naming link_unnamed_as(const std::string& name);
  FileStamp stamp() const;
  // Exclusive advisory lock on the whole file; waits up to `wait_ms`
  // (polling), returns false when another process still holds it.
  // `keep_waiting`, when given, is called before each pause; false gives up.
  bool lock_exclusive(int wait_ms, const std::function<bool()>& keep_waiting = {});
  // The same shared (a read lock, the file open for reading will do): held
  // beside other shared locks, never beside an exclusive one.
  bool lock_shared(int wait_ms, const std::function<bool()>& keep_waiting = {});
  // The process that holds a lock in the way of lock_exclusive (of
  // lock_shared with `shared`), or 0 when none does now or the system does
  // not say.
  long lock_holder(bool shared = false) const;
  // True when `path` names this very file still (not one renamed over it since).
  bool is_file_at(const std::string& path) const;
  // Closes and reports a failed close (data may not have reached the disk).
  void close();
  // The first `length` bytes shared into memory (the file must be that long).
  FileMapping map_shared(std::uint64_t length);

 private:
  friend std::vector<std::uint8_t> read_whole_file(const std::string&, std::uint64_t, const std::string&, Owner);
  int fd_ = -1;
  std::string path_;
};

// A file mapped into memory by File::map_shared: a store is in the file the
// moment it is made, and the system keeps it even when the process is killed.
class FileMapping {
 public:
  FileMapping() = default;
  ~FileMapping();
  FileMapping(FileMapping&& other) noexcept;
  FileMapping& operator=(FileMapping&& other) noexcept;
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  std::uint64_t length() const { return length_; }
  // Stores `bytes` at `offset` (within length()): a Write step.
  void store(std::uint64_t offset, std::span<const std::uint8_t> bytes);

 private:
  friend class File;
  std::uint8_t* data_ = nullptr;
  std::uint64_t length_ = 0;
  std::string path_;
};

// The whole content of the file at `path`, which can never rightly be longer
// than `largest` bytes: a longer one throws FileTooLarge, checked before it
// is read, so memory stays flat whatever lies there. `what` names the kind of
// file in that message ("a settings file"). Other failures throw IoError.
std::vector<std::uint8_t> read_whole_file(const std::string& path, std::uint64_t largest, const std::string& what,
                                          Owner owner);
// The same for one of Ondrix's own files, or nothing when there is none.
std::optional<std::vector<std::uint8_t>> read_own_file_if_present(const std::string& path, std::uint64_t largest,
                                                                  const std::string& what);

bool is_regular_file(const std::string& path);
// The stamp of the name itself (a link is not followed); nothing when absent.
std::optional<FileStamp> stamp_of(const std::string& path);
// Whether this process may create and erase names in `dir`.
bool can_change_directory(const std::string& dir);
bool is_directory(const std::string& path);
bool path_exists(const std::string& path);
// The path with every link resolved; the path itself when it cannot be resolved.
std::string real_path(const std::string& path);
// Permission bits of an existing file (links followed).
std::optional<unsigned> permissions_of(const std::string& path);
// Throws IoError ("cannot write") when `path` exists and may not be written.
void require_writable_if_present(const std::string& path);
// Removes a file where it can; for cleaning up after a failure already reported.
void remove_quietly(const std::string& path) noexcept;
// Removes a file; throws IoError when it cannot.
void remove_file(const std::string& path);
// Gives `from` the additional name `to` without ever replacing an existing
// `to`; returns false when `to` exists. Throws IoError on other failures.
bool link_no_replace(const std::string& from, const std::string& to);
// Atomically renames `from` over `to`.
void rename_over(const std::string& from, const std::string& to);
// The permission bits of one of Ondrix's own files, nothing when there is
// none; throws NotRegularFile, as File::open_own refuses, when the name is
// a link or anything but a regular file of one name.
std::optional<unsigned> own_file_permissions(const std::string& path);
void sync_directory(const std::string& dir);
// Everything written to the file system that holds `dir` onto the disk: the
// data and names of many new files in one step.
void sync_file_system(const std::string& dir);

}  // namespace ondrix::platform
