#pragma once
// Byte builders for the tests: fields put at offsets, stored FidoNet messages.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::exchange::test {

using Bytes = std::vector<std::uint8_t>;

inline void put(Bytes& out, std::size_t at, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) out[at + i] = static_cast<std::uint8_t>(text[i]);
}

inline void put_u16(Bytes& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A stored FidoNet message: 190-byte header, then the body as given.
inline Bytes fido_msg(std::string_view from, std::string_view to, std::string_view subject,
                      std::string_view body, std::uint16_t attributes = 0,
                      std::string_view date_time = "05 Jan 92  13:45:10") {
  Bytes out(190, 0);
  put(out, 0, from);
  put(out, 36, to);
  put(out, 72, subject);
  put(out, 144, date_time);
  put_u16(out, 186, attributes);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

inline std::string text_of(std::span<const std::uint8_t> field) {
  return std::string(field.begin(), field.end());
}

// `s` cut or filled to `width`, as a fixed-width header field holds it.
inline std::string padded(std::string s, std::size_t width, char fill = ' ') {
  s.resize(width, fill);
  return s;
}

}  // namespace ondrix::exchange::test
