#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ondrix::stamper {

// One record of the Quillbox host information file.
inline constexpr std::size_t kInfoRecordSize = 93;
inline constexpr std::size_t kParameterOffset = 27;
inline constexpr std::size_t kParameterWidth = 5;
inline constexpr std::size_t kDigitOffset = 32;

using InfoRecord = std::array<std::uint8_t, kInfoRecordSize>;

// '1' to '9' when the parameter starts with one of them, else '0'.
char digit_character(std::string_view parameter);

// Writes the two values into bytes 27 to 32 and leaves every other byte alone.
// A parameter longer than the field is cut to its first 5 bytes.
void stamp_record(InfoRecord& record, std::string_view parameter, std::string_view digit_parameter);

}  // namespace ondrix::stamper
