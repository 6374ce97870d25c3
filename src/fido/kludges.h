#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace ondrix::exchange {

// "\x01MSGID: 2:250/17 0065f3a1\r" appended to `out`: the address as text
// and 8 lower-case hex digits.
void append_msgid_kludge(std::string& out, std::string_view address, std::uint32_t serial);

// "\x01CHRS: CP437 2\r": the board's texts are code page 437.
std::string chrs_kludge();

// "\x01TZUTC: -0500\r" or "\x01TZUTC: 0100\r": the local time's offset from
// UTC, hours and minutes, a minus sign west of Greenwich and no plus sign.
std::string tzutc_kludge(long offset_seconds);

// The local time zone's offset from UTC at `when`, in seconds (east positive).
long local_utc_offset(std::time_t when);

}  // namespace ondrix::exchange
