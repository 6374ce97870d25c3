/*
 * Overwrites six neighbouring bytes of a record in memory: five of blank-padded text, then one
 * digit that falls back to '0'.
 */
#include "kelvor/info_record.h"

#include <algorithm>

namespace ondrix::stamper {

char digit_character(std::string_view parameter) {
  if (parameter.empty()) return '0';
  const char c = parameter.front();
  return (c >= '1' && c <= '9') ? c : '0';
}

void stamp_record(InfoRecord& record, std::string_view parameter, std::string_view digit_parameter) {
  auto field = record.begin() + kParameterOffset;
  // Blanks come first, so a shorter text leaves no old bytes behind it.
  std::fill(field, field + kParameterWidth, std::uint8_t{' '});
  const std::size_t n = std::min(parameter.size(), kParameterWidth);
  for (std::size_t i = 0; i < n; ++i) field[i] = static_cast<std::uint8_t>(parameter[i]);
  record[kDigitOffset] = static_cast<std::uint8_t>(digit_character(digit_parameter));
}

}  // namespace ondrix::stamper
