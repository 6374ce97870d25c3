#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fido/fido_header.h"
#include "convert/message_class.h"

namespace ondrix::exchange {

// What the import needs to know of a message's text before it converts it,
// gathered in one pass over its lines. Each field is what the function named
// beside it finds in the same text.
struct TextFacts {
  std::string charset;         // named_charset()
  std::string msgid;           // msgid_of()
  bool own_tear_line = false;  // a line that is our tear line (is_own_outgoing() without the attribute)
  bool own_origin = false;     // carries_own_origin()
  std::uint64_t identity = 0;  // message_identity(), when asked for
};

// `body` is the start of the text, cut at its NUL; `own_address` as for
// classify_message().
TextFacts gather_text_facts(const FidoHeader& header, std::span<const std::uint8_t> body,
                            std::string_view own_address, bool with_identity);

// classify_message() from the facts of the same text.
MessageClass classify_message(const FidoHeader& header, const TextFacts& facts);

}  // namespace ondrix::exchange
