#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::exchange {

// The iconv name for a FidoNet charset name, or empty when the text names
// none (or ASCII) and is read byte for byte as it comes. CP437 and IBMPC
// give "CP437": such a text declares its 0x8D and 0xE3 bytes letters.
std::string iconv_name(std::string_view fidonet_name);

// Turns text in a charset into CP437, piece by piece: a Latin letter CP437
// lacks becomes its base letter (r for r caron), any other character CP437
// lacks iconv's transliteration or "?", and a 0xE3 (pi), which the host base
// would read as a line end, "?" too. Text that is CP437 already keeps every
// other byte.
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
  // All three null: the text is CP437 already.
  ToCp437(void* from, void* to, void* translit) : from_(from), to_(to), translit_(translit) {}
  void to_wide(std::span<const std::uint8_t> in, bool last);
  void from_wide(std::vector<std::uint8_t>& out);
  void transliterate(const char* wide_char, std::vector<std::uint8_t>& out);

  void* from_;      // the charset to UTF-32LE
  void* to_;        // UTF-32LE to CP437, failing on what CP437 lacks
  void* translit_;  // the same, transliterating
  std::vector<std::uint8_t> carry_;   // a character cut at the end of a piece
  std::vector<std::uint8_t> source_;  // room used again: carry and piece
  std::vector<std::uint8_t> wide_;    // room used again: the piece in UTF-32LE
  std::vector<std::uint8_t> narrow_;  // room used again: what iconv gives of it
};

}  // namespace ondrix::exchange
