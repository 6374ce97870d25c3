/*
 * Copies raw headers in and reads their text fields.
 */
#include "fido/fido_header.h"

#include <algorithm>

#include "fido/fixed_fields.h"

namespace ondrix::exchange {

FidoHeader FidoHeader::from_bytes(std::span<const std::uint8_t, kSize> bytes) {
  FidoHeader h;
  std::copy_n(bytes.begin(), kSize, h.bytes_.begin());
  return h;
}

namespace {
// The view points into the temporary string, so it is copied before the statement ends. A field
// without NUL gives its full width.
std::string up_to_nul(std::span<const std::uint8_t> field) {
  return std::string(cut_at_nul(field_to_string(field)));
}
}  // namespace

std::string FidoHeader::from_name() const { return up_to_nul(from_field()); }
std::string FidoHeader::to_name() const { return up_to_nul(to_field()); }
std::string FidoHeader::subject() const { return up_to_nul(subject_field()); }

}  // namespace ondrix::exchange
