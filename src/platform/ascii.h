#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// The ASCII text rules of the program, whatever the locale: only A..Z and
// a..z have two cases, and bytes from 0x80 up are no letters. Header only, so
// the screen kit uses them without linking the platform library.
namespace ondrix::platform::ascii {

constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_letter(char c) { return is_upper(c) || is_lower(c); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char to_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
// The C0 controls and DEL: bytes that act on a terminal instead of showing.
constexpr bool is_control(std::uint8_t b) { return b < 0x20 || b == 0x7F; }

inline std::string upper_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_upper(c);
  return out;
}

// Every letter small, then the first letter of the text and the first letter
// after each blank a capital; nothing else ends the wait for it
// ("3RD" -> "3Rd", "SET-UP" -> "Set-up", "o'BRIEN" -> "O'brien").
inline std::string proper_case(std::string_view text) {
  std::string out(text);
  bool want_capital = true;
  for (char& c : out) {
    if (c == ' ') {
      want_capital = true;
    } else if (is_letter(c)) {
      c = want_capital ? to_upper(c) : to_lower(c);
      want_capital = false;
    }
  }
  return out;
}

inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_upper(a[i]) != to_upper(b[i])) return false;
  return true;
}

// "\xNN" with capital hex digits: how a byte that may not be shown is written.
inline std::string hex_escape(std::uint8_t b) {
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02X", b);
  return hex;
}

// Printable ASCII (0x20..0x7E) kept, every other byte written as "\xNN".
inline std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    if (is_control(b) || b >= 0x80) {
      out += hex_escape(b);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace ondrix::platform::ascii
