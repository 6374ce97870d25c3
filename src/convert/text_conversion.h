#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fido/fido_header.h"
#include "hostbase/host_format.h"
#include "ondrix_version.h"

namespace ondrix::exchange {

// Largest body one host message takes; longer bodies are split.
inline constexpr std::size_t kMaxBodyBytes = 12800;
inline constexpr std::uint8_t kHostLineEnd = 0xE3;
inline constexpr std::string_view kTearLine = "--- Ondrix " ONDRIX_SHORT_VERSION;

// The body up to its first NUL, the FidoNet text terminator.
std::span<const std::uint8_t> body_before_nul(std::span<const std::uint8_t> body);

// The import stores a long body as several host messages, cutting one part
// at a time from what is left (already cut at its NUL): all of it within
// `limit`, else up to just after the last CR that fits, else `limit`. A later
// part that holds no text (only lines the import drops, such as the SEEN-BY
// and PATH lines behind a long message) is left out rather than stored as an
// empty message.
std::size_t first_part_size(std::span<const std::uint8_t> body, std::size_t limit = kMaxBodyBytes);

// Whether the import would store anything of `part` but line ends and spaces.
bool holds_text(std::span<const std::uint8_t> part, bool converted = false);

// A FidoNet body turned into host text blocks: kludge lines dropped wherever
// the 0x01 appears, SEEN-BY lines dropped at line start, CR -> 0xE3, LF and
// 0x8D dropped, lines broken at the first space after column 70, then padded
// with spaces to whole blocks (always at least one space of padding block).
struct HostText {
  std::vector<std::uint8_t> bytes;  // text_blocks * 128 bytes
  std::size_t text_blocks = 0;
};
// A part already cut at its body's NUL (it holds none) into `text`, whose
// room is used again: the import converts each part so. A `converted` part
// came through a charset conversion into CP437: its 0x8D bytes are
// characters the conversion produced and stay.
void convert_import_part(std::span<const std::uint8_t> part, bool converted, HostText& text);

// Host text blocks as FidoNet text, added to the end of `out` (the export
// builds a file in one buffer): 0xE3 -> CR, 0x01 -> "@", NUL -> blank, a
// blank in front of a line that starts with SEEN-BY or AREA: (any case, line
// feeds and soft CRs before or inside it not counted); every other byte
// unchanged.
void append_export_text(std::span<const std::uint8_t> host_blocks, std::vector<std::uint8_t>& out);

// CR, tear line, CR, origin line (cut at 255 chars), CR, SEEN-BY line; no
// CR or NUL after it. `zone` is the configured zone with its colon, or empty.
std::string export_trailer(std::string_view origin_line, std::string_view zone,
                           std::uint16_t net, std::uint16_t node);

// The same with the origin address given whole ("21:1/100.17") and the
// SEEN-BY net/node apart.
std::string export_trailer_for(std::string_view origin_line, std::string_view origin_address,
                               std::uint16_t seen_by_net, std::uint16_t seen_by_node);

}  // namespace ondrix::exchange
