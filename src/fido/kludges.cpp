/*
 * Builds the control lines of a message, each led by byte 0x01 and ended by a carriage return.
 */
#include "fido/kludges.h"

#include <cstdio>

namespace ondrix::exchange {

void append_msgid_kludge(std::string& out, std::string_view address, std::uint32_t serial) {
  out.append("\x01MSGID: ").append(address).push_back(' ');
  for (int shift = 28; shift >= 0; shift -= 4) out.push_back("0123456789abcdef"[(serial >> shift) & 0xF]);
  out.push_back('\r');
}

// Two literals, because C is a hex digit and would be read as part of the \x01 escape.
std::string chrs_kludge() { return "\x01" "CHRS: CP437 2\r"; }

std::string tzutc_kludge(long offset_seconds) {
  const bool west = offset_seconds < 0;
  // The sign comes off first: -34200 seconds give 570 minutes, hence "-0930".
  const long minutes = (west ? -offset_seconds : offset_seconds) / 60;
  char digits[48];
  std::snprintf(digits, sizeof digits, "%02ld%02ld", (minutes / 60) % 100, minutes % 60);
  return std::string("\x01TZUTC: ") + (west ? "-" : "") + digits + "\r";
}

long local_utc_offset(std::time_t when) {
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

}  // namespace ondrix::exchange
