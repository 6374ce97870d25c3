#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace ondrix::exchange {

// MSGID serials unique across runs: kept in a small state file, reserved a
// block ahead before any is handed out (so a killed run repeats none), and
// never below the current Unix time (so a lost state file repeats none).
class MsgidSerials {
 public:
  // Serials reserved at a time: each reservation is one write to disk.
  static constexpr std::uint32_t kBlock = 65536;
  static constexpr const char* kFileName = "ondrix.msgid";

  explicit MsgidSerials(std::string state_file, std::function<std::time_t()> clock = [] { return std::time(nullptr); },
                        std::uint32_t block = kBlock);
  // Writes back the first serial not handed out; quietly keeps the
  // reservation when that fails.
  ~MsgidSerials();
  MsgidSerials(const MsgidSerials&) = delete;
  MsgidSerials& operator=(const MsgidSerials&) = delete;

  // The next serial. Throws platform::IoError when the state file cannot be
  // read or the reservation cannot be written; nothing is handed out then.
  std::uint32_t next();

 private:
  std::string path_;
  std::function<std::time_t()> clock_;
  std::uint32_t block_;
  bool loaded_ = false;
  bool used_ = false;
  std::uint64_t next_ = 0;
  std::uint64_t reserved_ = 0;  // serials below this are on disk as used
};

}  // namespace ondrix::exchange
