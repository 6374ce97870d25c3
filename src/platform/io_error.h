#pragma once
#include <stdexcept>
#include <string>

namespace ondrix::platform {

// A failed file step. The message names the file and the reason, ready for the user.
class IoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "<what> <path>: <strerror(err)>"
[[noreturn]] void throw_io_error(const std::string& what, const std::string& path, int err);

}  // namespace ondrix::platform
