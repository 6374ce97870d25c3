/*
 * Turns a failed step's error code into an IoError carrying strerror's text.
 */
#include "platform/io_error.h"

#include <cstring>

namespace ondrix::platform {

void throw_io_error(const std::string& what, const std::string& path, int err) {
  throw IoError(what + " " + path + ": " + std::strerror(err), err);
}

}  // namespace ondrix::platform
