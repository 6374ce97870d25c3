#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <vector>

namespace ondrix::platform {

namespace {

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

PathResult to_posix(std::string_view dos) {
  PathResult result;
  // No file name here can hold a NUL: the system would read the name only up
  // to it and work on another file (the directory, or the message file itself).
  if (dos.find('\0') != std::string_view::npos) {
    result.error = "the name " + std::string(dos.substr(0, dos.find('\0'))) + " holds a NUL byte";
    return result;
  }
  std::string prefix;
  if (dos.size() >= 2 && dos[1] == ':' && std::isalpha(static_cast<unsigned char>(dos[0]))) {
    std::string var = "ONDRIX_DRIVE_";
    var += upper(dos[0]);
    const char* root = std::getenv(var.c_str());
    if (root == nullptr || *root == '\0') {
      result.error = "drive " + std::string(1, upper(dos[0])) + ": is not mapped (set " + var +
                     " to the directory that stands for it)";
      return result;
    }
    prefix = root;
    dos.remove_prefix(2);
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    while (!dos.empty() && (dos.front() == '\\' || dos.front() == '/')) dos.remove_prefix(1);
  }
  std::string path = prefix;
  for (char c : dos) path += (c == '\\') ? '/' : c;
  if (path.empty()) path.push_back('.');  // not = ".": gcc 12 -O3 warns falsely of overlap
  result.path = std::move(path);
  return result;
}

std::string match_in_directory(const std::string& dir, std::string_view name) {
  std::string base = dir.empty() ? std::string(".") : dir;
  std::string exact = base + (base.back() == '/' ? "" : "/") + std::string(name);
  if (exists(exact)) return std::string(name);
  DIR* d = ::opendir(base.c_str());
  if (d == nullptr) return {};
  std::string best;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view candidate(e->d_name);
    if (!same_name_ignoring_case(candidate, name)) continue;
    if (best.empty() || candidate < std::string_view(best)) best = std::string(candidate);
  }
  ::closedir(d);
  return best;
}

PathResult resolve_path(std::string_view dos) {
  PathResult mapped = to_posix(dos);
  if (!mapped) return mapped;
  const std::string& p = mapped.path;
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
  for (; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = (i + 1 == parts.size());
    if (part.empty()) {  // doubled or trailing separator
      if (last && !out.empty() && out.back() != '/') out += '/';
      continue;
    }
    std::string dir = out.empty() ? "." : out;
    std::string found = (part == "." || part == "..") ? part : match_in_directory(dir, part);
    if (found.empty()) found = part;
    if (!out.empty() && out.back() != '/') out += '/';
    out += found;
  }
  if (out.empty()) out.push_back('.');  // as above
  mapped.path = out;
  return mapped;
}

}  // namespace ondrix::platform
