#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "fido/fido_header.h"

namespace ondrix::exchange {

// What the import does with a .MSG file before it takes it as a message.
enum class MessageClass {
  Import,        // a message to import
  OwnOutgoing,   // written by our export, not yet taken by the tosser: skipped quietly
  Outgoing,      // another program's mail waiting for the tosser's scan: left
  Private,       // private mail: left and reported
  OwnReturned,   // one of our posts come back by another route: not imported
};

// `body` is the start of the text (cut at its NUL); `own_address` is this
// forum's address as our origin line shows it ("2:250/17", "21:1/100.17").
MessageClass classify_message(const FidoHeader& header, std::span<const std::uint8_t> body,
                              std::string_view own_address);

// Whether `body` holds our tear line as a whole line with, on the next line,
// an origin line that ends with "(" + own_address + ")".
bool carries_own_origin(std::span<const std::uint8_t> body, std::string_view own_address);

}  // namespace ondrix::exchange
