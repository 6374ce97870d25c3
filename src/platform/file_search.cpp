#include "platform/file_search.h"

#include <dirent.h>

#include "platform/dos_path.h"
#include "platform/file.h"

namespace ondrix::platform {

namespace {

// The name of a regular file called `name` in `dir`, in the order of
// match_in_directory but skipping anything that is not a regular file, so a
// directory spelt exactly like the name does not hide a file spelt otherwise.
std::string regular_match(const std::string& dir, std::string_view name) {
  const std::string prefix = dir.back() == '/' ? dir : dir + "/";
  if (is_regular_file(prefix + std::string(name))) return std::string(name);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return {};
  std::string best;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view candidate(e->d_name);
    if (!same_name_ignoring_case(candidate, name)) continue;
    if (!best.empty() && !(candidate < std::string_view(best))) continue;
    if (is_regular_file(prefix + std::string(candidate))) best = std::string(candidate);
  }
  ::closedir(d);
  return best;
}

std::string join_search_entry(std::string_view entry, std::string_view name) {
  std::string joined(entry);
  // A DOS-minded entry may end in a backslash: on this file system it stands for '/'.
  if (!joined.empty() && joined.back() == '\\') joined.back() = '/';
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

}  // namespace


std::string find_file(std::string_view name, std::string_view path_list) {
  if (std::string found = regular_match(".", name); !found.empty()) return found;
  std::size_t start = 0;
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(':', start);
    if (end == std::string_view::npos) end = path_list.size();
    std::string entry(path_list.substr(start, end - start));
    if (!entry.empty()) {
      std::string dir = entry;
      while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
      if (std::string found = regular_match(dir, name); !found.empty())
        return join_search_entry(entry, found);
    }
    start = end + 1;
  }
  return {};
}

}  // namespace ondrix::platform
