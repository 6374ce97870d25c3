#pragma once
// Each fact of a message's text found by a search of its own, the plain way.
// The import finds them all in one pass (gather_text_facts() in
// convert/text_scan.h); tests, fuzz targets and benchmarks hold that pass
// against these.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/message_class.h"
#include "convert/text_conversion.h"
#include "fido/fido_header.h"

namespace ondrix::exchange {

// The charset a FidoNet text names in its first CHRS (or CHARSET) kludge
// line, level number dropped ("UTF-8" for "\x01CHRS: UTF-8 4"); empty when
// there is none.
std::string named_charset(std::span<const std::uint8_t> body);

// A message's identity: its MSGID when the text has one, else a hash of
// From, To, Subject, date and the text without its kludge and SEEN-BY lines
// (which differ between the routes one message takes). `body` is cut at its NUL.
std::uint64_t message_identity(const FidoHeader& header, std::span<const std::uint8_t> body);

// Whether `body` holds our tear line as a whole line with, on the next line,
// an origin line that ends with "(" + own_address + ")".
bool carries_own_origin(std::span<const std::uint8_t> body, std::string_view own_address);

// What the import does with a .MSG file. `body` is the start of the text (cut
// at its NUL); `own_address` is this forum's address as our origin line shows
// it ("2:250/17", "21:1/100.17").
MessageClass classify_message(const FidoHeader& header, std::span<const std::uint8_t> body,
                              std::string_view own_address);

// A file the export wrote and a tosser has not yet taken away: Local
// attribute and our tear line as a whole line of its text.
bool is_own_outgoing(const FidoHeader& header, std::span<const std::uint8_t> body);

// The import's cutting and conversion of a whole body, part by part as the
// import does it (first_part_size(), holds_text(), convert_import_part()).
// A FidoNet body cut (at its first NUL) into the parts that become one host
// message each: every part at most `limit` bytes, cut just after the last CR
// that fits (or at `limit` when the chunk has none). Never empty: an empty
// body gives one empty part. A later part that holds no text (only lines the
// import drops, such as the SEEN-BY and PATH lines behind a long message) is
// left out rather than stored as an empty message; otherwise the parts joined
// together are the cut body.
// `converted`: see convert_import_part().
std::vector<std::span<const std::uint8_t>> split_body(std::span<const std::uint8_t> body,
                                                      std::size_t limit = kMaxBodyBytes,
                                                      bool converted = false);

HostText convert_import_text(std::span<const std::uint8_t> body, bool converted = false);

// append_export_text() into a vector of its own.
std::vector<std::uint8_t> export_text(std::span<const std::uint8_t> host_blocks);

}  // namespace ondrix::exchange
