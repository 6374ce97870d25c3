#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::exchange {

// The iconv name for a FidoNet charset name, or empty when the text is
// CP437 already (CP437, IBMPC, ASCII) and needs no conversion.
std::string iconv_name(std::string_view fidonet_name);

// Turns text in another charset into CP437, piece by piece: characters CP437
// lacks become their transliteration or "?", and so does a converted 0xE3
// (pi), which the host base would read as a line end.
class ToCp437 {
 public:
  // Nothing when iconv does not know `iconv_charset`.
  static std::unique_ptr<ToCp437> open(const std::string& iconv_charset);
  ~ToCp437();
  ToCp437(const ToCp437&) = delete;
  ToCp437& operator=(const ToCp437&) = delete;

  // Appends the conversion of `in` to `out`. A sequence cut at the end of a
  // piece waits for the next one; `last` flushes it as "?".
  void convert(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, bool last);

 private:
  explicit ToCp437(void* cd) : cd_(cd) {}
  void* cd_;
  std::vector<std::uint8_t> carry_;
};

}  // namespace ondrix::exchange
