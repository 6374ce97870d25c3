#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fido/fido_header.h"

namespace ondrix::exchange {

// A message's identity is its MSGID when the text has one (msgid_identity()),
// else a hash of From, To, Subject, date and the text without its kludge and
// SEEN-BY lines, which differ between the routes one message takes.

// The identity of a message without a MSGID, line by line, for a pass that
// reads the lines for more than this: the header, then each line (its end
// left out) that is no kludge or SEEN-BY line, then value().
class TextIdentity {
 public:
  explicit TextIdentity(const FidoHeader& header);
  void add_line(std::span<const std::uint8_t> line);
  std::uint64_t value() const { return hash_ == 0 ? 1 : hash_; }  // 0 marks room not yet used

 private:
  std::uint64_t hash_;
};

// Whether a line of text (its end left out) is one the identity leaves out:
// a kludge line or a SEEN-BY line (any case).
bool is_route_line(std::span<const std::uint8_t> line);

// The identity of a message whose MSGID value is `msgid` ("2:250/17 65f3a100").
std::uint64_t msgid_identity(std::string_view msgid);

// The value of the text's first MSGID kludge, blanks at its ends dropped; empty when none.
std::string msgid_of(std::span<const std::uint8_t> body);

}  // namespace ondrix::exchange
