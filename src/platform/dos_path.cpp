#include "platform/dos_path.h"

#include <cstdlib>
#include <vector>

#include "platform/ascii.h"
#include "platform/directory.h"
#include "platform/io_error.h"

namespace ondrix::platform {

using ascii::to_upper;

PathResult to_posix(std::string_view dos) {
  // No file name here can hold a NUL: the system would read the name only up
  // to it and work on another file (the directory, or the message file itself).
  if (dos.find('\0') != std::string_view::npos)
    return fail("the name " + std::string(dos.substr(0, dos.find('\0'))) + " holds a NUL byte");
  std::string prefix;
  if (dos.size() >= 2 && dos[1] == ':' && ascii::is_letter(dos[0])) {
    std::string var = "ONDRIX_DRIVE_";
    var += to_upper(dos[0]);
    const char* root = std::getenv(var.c_str());
    if (root == nullptr || *root == '\0')
      return fail("drive " + std::string(1, to_upper(dos[0])) + ": is not mapped (set " + var +
                  " to the directory that stands for it)");
    prefix = root;
    dos.remove_prefix(2);
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    while (!dos.empty() && (dos.front() == '\\' || dos.front() == '/')) dos.remove_prefix(1);
  }
  std::string path = prefix;
  for (char c : dos) path += (c == '\\') ? '/' : c;
  if (path.empty()) path.push_back('.');  // not = ".": gcc 12 -O3 warns falsely of overlap
  return path;
}

PathResult resolve_path(std::string_view dos) { return resolve_path(dos, nullptr); }

PathResult resolve_path(std::string_view dos, PathCache* cache) {
  PathResult mapped = to_posix(dos);
  if (!mapped) return mapped;
  const std::string& p = *mapped;
  std::vector<std::string> parts;
  std::string current;
  for (char c : p) {
    if (c == '/') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  parts.push_back(current);

  std::string out;
  std::size_t i = 0;
  if (!p.empty() && p.front() == '/') {
    out = "/";
    i = 1;
  }
  // The mapped name of parts[0..k] ends at ends[k].
  std::vector<std::size_t> ends(parts.size());
  for (std::size_t k = 0, at = 0; k < parts.size(); ++k) {
    at += parts[k].size();
    ends[k] = at;
    ++at;  // the slash
  }
  if (cache) {
    for (std::size_t k = parts.size() - 1; k-- > i;) {
      if (parts[k].empty()) continue;
      if (const std::string* known = cache->find(p.substr(0, ends[k]))) {
        out = *known;
        i = k + 1;
        break;
      }
    }
  }
  bool all_found = true;  // every component so far is there
  for (; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = (i + 1 == parts.size());
    if (part.empty()) {  // doubled or trailing separator
      if (last && !out.empty() && out.back() != '/') out += '/';
      continue;
    }
    std::string dir = out.empty() ? "." : out;
    std::string found = part;
    if (part != "." && part != "..") {
      try {
        found = match_in_directory(dir, part);
      } catch (const IoError& e) {
        return fail(e.what());
      }
    }
    if (found.empty()) {
      found = part;
      all_found = false;
    }
    if (!out.empty() && out.back() != '/') out += '/';
    out += found;
    if (cache && all_found && !last && part != "." && part != "..") cache->add(p.substr(0, ends[i]), out);
  }
  if (out.empty()) out.push_back('.');  // as above
  return out;
}

}  // namespace ondrix::platform
