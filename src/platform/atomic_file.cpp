#include "platform/atomic_file.h"

#include "platform/file.h"
#include "platform/io_error.h"

namespace ondrix::platform {

namespace {

// No tosser takes a ".tmp" file for a message; the one beside a new message
// is hidden as well, the one beside a replaced file says whose it is.
constexpr const char* kHiddenPrefix = ".ondrix-";
constexpr const char* kTempSuffix = ".tmp";

}  // namespace

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

bool create_new_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::string dir = directory_of(path);
  // An unnamed file: nothing of it is ever visible until the link, and a
  // killed run leaves nothing behind.
  if (File unnamed = File::unnamed_in(dir, path); unnamed.is_open()) {
    unnamed.write_at(0, bytes);
    const File::Naming naming = unnamed.link_unnamed();
    try {
      unnamed.close();
    } catch (...) {
      if (naming == File::Naming::Named) remove_quietly(path);
      throw;
    }
    if (naming == File::Naming::Named) return true;
    if (naming == File::Naming::NameTaken) return false;
    // No /proc: a named temporary file instead.
  }
  File temp = File::create_unique(dir + kHiddenPrefix, kTempSuffix, 0644);
  try {
    temp.write_at(0, bytes);
    temp.close();
    const bool linked = link_no_replace(temp.path(), path);
    remove_quietly(temp.path());
    return linked;
  } catch (...) {
    remove_quietly(temp.path());
    throw;
  }
}

void replace_file(const std::string& found_path, std::span<const std::uint8_t> bytes) {
  // Through a link the real file is rewritten, beside itself; the link stays.
  const std::string path = real_path(found_path);
  const unsigned mode = permissions_of(path).value_or(0644);
  // The rename could replace a file the sysop made read-only: honour that.
  require_writable_if_present(path);
  File temp = File::create_unique(path + ".", kTempSuffix, mode);
  try {
    temp.write_at(0, bytes);
    temp.set_permissions(mode);  // the umask had its say at creation
    temp.sync();
    temp.close();
    rename_over(temp.path(), path);
  } catch (...) {
    remove_quietly(temp.path());
    throw;
  }
  sync_directory(directory_of(path));
}

void replace_own_file(const std::string& path, std::span<const std::uint8_t> bytes, bool flush) {
  const unsigned mode = own_file_permissions(path).value_or(0644);
  require_writable_if_present(path);
  File temp = File::create_unique(path + ".", kTempSuffix, mode);
  try {
    temp.write_at(0, bytes);
    temp.set_permissions(mode);
    if (flush) temp.sync();
    temp.close();
    rename_over(temp.path(), path);
  } catch (...) {
    remove_quietly(temp.path());
    throw;
  }
  if (flush) sync_directory(directory_of(path));
}

PendingFile::PendingFile(const std::string& dir, std::span<const std::uint8_t> bytes)
    : file_(File::unnamed_in(dir, dir)) {
  if (!file_.is_open()) {
    file_ = File::create_unique(dir + kHiddenPrefix, kTempSuffix, 0644);
    temp_ = file_.path();
  }
  try {
    file_.write_at(0, bytes);
    stamp_ = file_.stamp();
  } catch (...) {
    if (!temp_.empty()) remove_quietly(temp_);
    throw;
  }
}

PendingFile::~PendingFile() {
  if (!temp_.empty()) remove_quietly(temp_);
}

bool PendingFile::link_as(const std::string& path) {
  if (temp_.empty()) {
    switch (file_.link_unnamed_as(path)) {
      case File::Naming::Named: return true;
      case File::Naming::NameTaken: return false;
      case File::Naming::Unsupported: break;
    }
    throw IoError("cannot create " + path + ": no /proc to name a new file by");
  }
  if (!link_no_replace(temp_, path)) return false;
  remove_quietly(temp_);
  temp_.clear();
  return true;
}

void flush_new_files(const std::string& dir) { sync_file_system(dir); }

}  // namespace ondrix::platform
