#include "config/forum_file.h"

#include <vector>

#include "platform/atomic_file.h"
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

Result<void> save_forum_file(const std::string& path, const ForumLists& lists) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(lists.records().size() * ForumRecord::kSize);
  for (const ForumRecord& r : lists.records()) bytes.insert(bytes.end(), r.bytes().begin(), r.bytes().end());
  try {
    platform::replace_file(path, bytes);
  } catch (const platform::IoError& e) {
    return fail(e.what());
  }
  return {};
}

}  // namespace ondrix::config
