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

// ASCII a..z become capitals; every other byte stays.
std::string upper_case(std::string_view text);

// Lower-cases A..Z, then capitalises the first small letter of each word;
// only a space starts a new word ("3RD" -> "3Rd", "SET-UP" -> "Set-up").
std::string proper_case(std::string_view text);

// The text up to (not including) its first NUL.
std::string_view cut_at_nul(std::string_view text);

}  // namespace ondrix::exchange
