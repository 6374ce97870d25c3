#pragma once
#include <stdexcept>
#include <string>

namespace ondrix::platform {

// A failed file step. The message names the file and the reason, ready for the user.
class IoError : public std::runtime_error {
 public:
  explicit IoError(const std::string& message, int err = 0) : std::runtime_error(message), errno_(err) {}
  // The errno the step failed with; 0 when no call failed (a refusal, a test's failure).
  int error_number() const { return errno_; }

 private:
  int errno_;
};

// "<what> <path>: <strerror(err)>"
[[noreturn]] void throw_io_error(const std::string& what, const std::string& path, int err);

}  // namespace ondrix::platform
