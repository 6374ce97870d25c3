/*
 * Converts between strings and fixed-width byte fields; reading keeps the whole width, so cutting
 * at the NUL is a separate step.
 */
#include "fido/fixed_fields.h"

#include <algorithm>

namespace ondrix::exchange {

std::string field_to_string(std::span<const std::uint8_t> field) {
  return std::string(field.begin(), field.end());
}

void string_to_field(std::string_view text, std::span<std::uint8_t> field) {
  std::fill(field.begin(), field.end(), std::uint8_t{0});
  // Text that fills the width leaves no NUL behind it.
  const std::size_t n = std::min(text.size(), field.size());
  for (std::size_t i = 0; i < n; ++i) field[i] = static_cast<std::uint8_t>(text[i]);
}

std::string_view cut_at_nul(std::string_view text) {
  const std::size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

}  // namespace ondrix::exchange
