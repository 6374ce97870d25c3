#include "config/forum_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/file.h"
#include "platform/io_error.h"

namespace ondrix::config {

LoadResult load_forum_file(const std::string& path, ForumLists& lists) {
  platform::File file(path, platform::File::Mode::ReadOnly);
  LoadResult result;
  std::uint64_t records = file.size() / ForumRecord::kSize;
  std::vector<std::uint8_t> buffer(ForumRecord::kSize);
  for (std::uint64_t i = 0; i < records; ++i) {
    std::size_t n = file.read_at(i * ForumRecord::kSize, buffer);
    if (n < ForumRecord::kSize) break;  // the file shrank under us
    if (!lists.append(ForumRecord::from_bytes(buffer))) result.append_failed = true;
  }
  return result;
}

void save_forum_file(const std::string& found_path, const ForumLists& lists) {
  // Through a link the real file is rewritten, beside itself; the link stays.
  std::string path = found_path;
  if (char* real = ::realpath(found_path.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  std::string dir = ".";
  if (auto slash = path.rfind('/'); slash != std::string::npos) dir = path.substr(0, slash == 0 ? 1 : slash);
  std::string temp = path + ".new";
  struct stat old {};
  mode_t mode = 0644;
  if (::stat(path.c_str(), &old) == 0) mode = old.st_mode & 07777;
  // The rename could replace a file the sysop made read-only: honour that.
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0)
    platform::throw_io_error("cannot write", path, errno);
  // What a crashed run left under the temporary name goes; a link there is
  // removed, never written through.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT)
    platform::throw_io_error("cannot remove the old temporary file", temp, errno);
  try {
    platform::File out(temp, platform::File::Mode::CreateNew, mode);
    std::uint64_t offset = 0;
    for (const ForumRecord& r : lists.records()) {
      out.write_at(offset, r.bytes());
      offset += ForumRecord::kSize;
    }
    if (::fchmod(out.fd(), mode) != 0) platform::throw_io_error("cannot set the permissions of", temp, errno);
    out.sync();
    out.close();
    platform::rename_over(temp, path);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  platform::sync_directory(dir);
}

}  // namespace ondrix::config
