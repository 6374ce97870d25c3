#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fido/fido_header.h"
#include "convert/message_class.h"

namespace ondrix::exchange {

// What the import needs to know of a message's text before it converts it,
// gathered in one pass over its lines. The tests hold each field against a
// search of its own over the same text (tests/testing/text_oracles.h).
struct TextFacts {
  std::string charset;         // named by the first CHRS or CHARSET kludge, upper case, level dropped
  std::string msgid;           // msgid_of()
  bool own_tear_line = false;  // a whole line that is our tear line
  bool own_origin = false;     // our tear line, then an origin line ending in "(" + own_address + ")"
  std::uint64_t identity = 0;  // the message's identity (fido/message_identity.h), when asked for
};

// `body` is the start of the text, cut at its NUL; `own_address` is this
// forum's address as our origin line shows it ("2:250/17", "21:1/100.17").
TextFacts gather_text_facts(const FidoHeader& header, std::span<const std::uint8_t> body,
                            std::string_view own_address, bool with_identity);

// What the import does with the .MSG file whose text gave `facts`.
MessageClass classify_message(const FidoHeader& header, const TextFacts& facts);

}  // namespace ondrix::exchange
