#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ondrix::exchange {

// Every byte of a fixed-width field, NULs and what follows them included.
std::string field_to_string(std::span<const std::uint8_t> field);

// Fills the field with NUL, then copies `text` cut at the field's width.
void string_to_field(std::string_view text, std::span<std::uint8_t> field);

// The text up to (not including) its first NUL.
std::string_view cut_at_nul(std::string_view text);

}  // namespace ondrix::exchange
