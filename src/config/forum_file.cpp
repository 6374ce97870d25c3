#include "config/forum_file.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/io_error.h"

namespace ondrix::config {

namespace {

// Every byte the file holds now (it may be shorter than its size said).
std::vector<std::uint8_t> read_whole(const platform::File& file) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size()));
  bytes.resize(file.read_at(0, bytes));
  return bytes;
}

Result<void, SaveFailure> save(const std::string& found_path, const ForumLists& lists,
                               std::optional<std::span<const std::uint8_t>> as_read) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(lists.records().size() * ForumRecord::kSize);
  for (const ForumRecord& r : lists.records()) bytes.insert(bytes.end(), r.bytes().begin(), r.bytes().end());
  const std::string path = platform::real_path(found_path);
  const SaveFailure changed{path + " was changed by another program since it was read", true};
  try {
    for (;;) {
      platform::File held;
      if (platform::path_exists(path)) {
        platform::require_writable_if_present(path);
        held = platform::File(path, platform::File::Mode::ReadWrite);
        if (!held.lock_exclusive(kSaveLockWaitMs)) return fail(SaveFailure{path + " is being saved by another program"});
        // Another save renamed its file over this one while we waited: lock that one.
        if (!held.is_file_at(path)) continue;
        if (as_read) {
          const std::vector<std::uint8_t> now = read_whole(held);
          if (!std::equal(now.begin(), now.end(), as_read->begin(), as_read->end())) return fail(changed);
        }
      } else if (as_read) {
        return fail(changed);  // gone since it was read
      }
      platform::replace_file(path, bytes);
      return {};  // the lock goes with `held`, once the new file has its name
    }
  } catch (const platform::IoError& e) {
    return fail(SaveFailure{e.what()});
  }
}

}  // namespace

LoadResult load_forum_file(const std::string& path, ForumLists& lists) {
  platform::File file(path, platform::File::Mode::ReadOnly);
  LoadResult result;
  // One read: the records and what a save compares come from the same version.
  result.as_read = read_whole(file);
  const std::size_t records = result.as_read.size() / ForumRecord::kSize;
  for (std::size_t i = 0; i < records; ++i) {
    const std::span<const std::uint8_t, ForumRecord::kSize> record(result.as_read.data() + i * ForumRecord::kSize,
                                                                   ForumRecord::kSize);
    if (!lists.append(ForumRecord::from_bytes(record))) result.append_failed = true;
  }
  return result;
}

Result<void> save_forum_file(const std::string& path, const ForumLists& lists) {
  auto saved = save(path, lists, std::nullopt);
  if (!saved) return fail(saved.error().message);
  return {};
}

Result<void, SaveFailure> save_forum_file(const std::string& path, const ForumLists& lists,
                                          std::span<const std::uint8_t> as_read) {
  return save(path, lists, as_read);
}

}  // namespace ondrix::config
