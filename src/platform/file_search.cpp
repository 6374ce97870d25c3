/*
 * Searches the current directory, then the listed directories in order, and stops at the first
 * regular file that matches. Each entry is used in two forms: stripped of trailing slashes for the
 * lookup, and as written for the returned path.
 */
#include "platform/file_search.h"

#include "platform/directory.h"

namespace ondrix::platform {

namespace {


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
  if (std::string found = match_in_directory(".", name, EntryKind::RegularFile); !found.empty()) return found;
  std::size_t start = 0;
  // With <= an empty path_list still gets one pass. For "a:b", start goes 0, 2, 4, and 4 > 3 ends
  // it.
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(':', start);
    if (end == std::string_view::npos) end = path_list.size();
    std::string entry(path_list.substr(start, end - start));
    if (!entry.empty()) {
      std::string dir = entry;
      while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
      if (std::string found = match_in_directory(dir, name, EntryKind::RegularFile); !found.empty())
        return join_search_entry(entry, found);
    }
    start = end + 1;
  }
  return {};
}

}  // namespace ondrix::platform
