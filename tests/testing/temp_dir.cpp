/*
 * Gives tests a private directory, whole-file reads and writes, and guards that put back an
 * environment variable or the working directory. The guards save the old state in the constructor
 * and restore it in the destructor, so nested ones unwind in the right order. Environment and
 * working directory belong to the whole process, so other threads see the changes too.
 */
#include "testing/temp_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ondrix::testing {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "ondrix-test-XXXXXX").string();
  // mkdtemp() replaces the X's in place, so `templ` holds the real name only after the call.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only directories behind; give write access back first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Must come before the increment, which opens the directory just visited in order to descend
    // into it.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  // The walk covers only what lies below path_, so the top directory needs its own turn.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::operator/(const std::string& relative) const { return path_ + "/" + relative; }

void TempDir::write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const {
  // Replaces an existing file but makes no directories; a file in a subdirectory needs mkdir()
  // first.
  std::ofstream out(*this / relative, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + relative);
}

void TempDir::write(const std::string& relative, const std::string& text) const {
  write(relative, bytes_of(text));
}

void TempDir::mkdir(const std::string& relative) const {
  std::filesystem::create_directories(*this / relative);
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // istreambuf_iterator reads raw characters; istream_iterator would skip white space.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  if (const char* old = ::getenv(name_.c_str())) {
    // Kept apart from the value, so a variable that was set but empty comes back empty rather than
    // unset.
    had_ = true;
    old_ = old;
  }
  ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    ::setenv(name_.c_str(), old_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedCwd::ScopedCwd(const std::string& dir) : old_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  // With an error_code the call does not throw, which in a destructor would end the program.
  std::error_code ec;
  std::filesystem::current_path(old_, ec);
}

}  // namespace ondrix::testing
