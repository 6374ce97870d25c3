#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ondrix::testing {

// A scratch directory removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const;

  void write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const;
  void write(const std::string& relative, const std::string& text) const;
  void mkdir(const std::string& relative) const;

 private:
  std::string path_;
};

std::vector<std::uint8_t> read_bytes(const std::string& path);
std::vector<std::uint8_t> bytes_of(const std::string& text);

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Changes the working directory for the life of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::string old_;
};

}  // namespace ondrix::testing
