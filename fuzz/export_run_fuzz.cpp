// The export run on a fuzzed host base, into a FidoNet directory that may
// already hold files and a tosser's highwater in 1.MSG.
//
// Input: parts cut at the separator.
//   0  control: flags (bit 0 the base is built from message seeds, bit 1 a
//      1.MSG is there, bit 2 the highest present number is a directory, bit 3
//      present names are lower case), a mask of the numbers 2..9 present, the
//      highwater, net and node, then the origin text
//   1  seeds: per message a byte (bit 0 flagged "E", bits 1-2 text blocks),
//      the header bytes and the text; or the raw host message file
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "runs/export_run.h"
#include "fido/fido_header.h"
#include "testing/text_oracles.h"
#include "convert/text_conversion.h"
#include "fuzz_board.h"
#include "platform/numbered_files.h"

namespace {

using namespace ondrix;
using namespace ondrix::exchange;
using namespace ondrix::fuzz;

constexpr std::size_t kBlock = kHostBlockSize;

Bytes built_base(std::span<const std::uint8_t> seeds) {
  ByteReader r(seeds);
  Bytes host(kBlock, 0);
  const auto head = r.take(12);
  std::copy(head.begin(), head.end(), host.begin());
  double count = 0;
  while (!r.empty() && count < 16) {
    const std::uint8_t kind = r.byte();
    const std::size_t text_blocks = (kind >> 1) & 3;
    Bytes m(kBlock, ' ');
    const auto header = r.take(kBlock);
    std::copy(header.begin(), header.end(), m.begin());
    m[HostHeader::kBlockCount] = static_cast<std::uint8_t>(text_blocks + 1);
    m[HostHeader::kExportFlag] = (kind & 1) ? 'E' : ' ';
    const auto text = r.take(text_blocks * kBlock);
    m.resize((text_blocks + 1) * kBlock, ' ');
    std::copy(text.begin(), text.end(), m.begin() + kBlock);
    host.insert(host.end(), m.begin(), m.end());
    ++count;
  }
  // A base with messages has a high number above 0, or nothing is exported.
  if (count > 0 && mbf_at(host, BaseHeader::kHigh) <= 0) put_mbf(host, BaseHeader::kHigh, count);
  return host;
}

bool starts_with(const Bytes& bytes, std::size_t at, std::string_view text) {
  return bytes.size() >= at + text.size() && std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Whether a line of `text` reads as a SEEN-BY or area line to a reader that
// ends lines at CR, or at CR and LF, and drops line feeds and soft CRs.
bool forges_a_route_line(const std::vector<std::uint8_t>& text) {
  for (const bool lf_ends_line : {false, true}) {
    std::string head;
    bool at_start = true;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      const bool ends = i == text.size() || text[i] == '\r' || (lf_ends_line && text[i] == '\n');
      if (ends || head.size() == 7) {
        if (at_start && (head.rfind("SEEN-BY", 0) == 0 || head.rfind("AREA:", 0) == 0)) return true;
        at_start = ends;
        head.clear();
        continue;
      }
      if (!at_start || text[i] == '\n' || text[i] == 0x8D) continue;
      const char c = static_cast<char>(text[i]);
      head.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  FuzzBoard board(scratch);
  const auto parts = split_input(std::span(data, size), 2);
  ByteReader control(parts[0]);
  const std::uint8_t flags = control.byte();
  const std::uint8_t present = control.byte();
  const std::uint16_t highwater = control.u16();
  board.forum.set_orig_net(control.u16());
  board.forum.set_orig_node(control.u16());
  const auto origin = control.rest();
  board.forum.set_origin_line(std::string(origin.begin(), origin.end()));
  const std::span<const std::uint8_t> seeds = parts.size() > 1 ? parts[1] : std::span<const std::uint8_t>();
  const Bytes old_host = (flags & 1) ? built_base(seeds) : Bytes(seeds.begin(), seeds.end());
  write_file(board.host_file(), old_host);

  // Numbers taken before the run: files (upper or lower case), and with bit
  // 2 the highest of them a directory, which is no message but holds its name.
  std::uint32_t highest = 1;
  std::set<std::uint32_t> taken;
  for (std::uint32_t n = 2; n < 10; ++n)
    if ((present >> (n - 2)) & 1) taken.insert(n);
  for (std::uint32_t n : taken) {
    const std::string name = std::to_string(n) + ((flags & 8) ? ".msg" : ".MSG");
    if ((flags & 4) && n == *taken.rbegin()) {
      board.scratch.mkdir("FIDO/" + name);
      continue;
    }
    const Bytes file{'o', 'l', 'd', static_cast<std::uint8_t>(n)};
    write_file(board.fido_dir() + "/" + name, file);
    highest = n;
  }
  if (flags & 2) {
    Bytes first(FidoHeader::kSize, 0);
    first[FidoHeader::kReplyLink] = static_cast<std::uint8_t>(highwater & 0xFF);
    first[FidoHeader::kReplyLink + 1] = static_cast<std::uint8_t>(highwater >> 8);
    write_file(board.fido_dir() + "/1.MSG", first);
    highest = std::max<std::uint32_t>(highest, highwater);
  }
  const auto old_fido = board.fido_files();

  CountingProgress progress;
  const ForumTally tally = export_forum(board.forum, board.settings, progress);
  tell(tally, progress);
  check_problems_are_ours(progress);
  FUZZ_CHECK(tally.failed == progress.problems.size());

  // The host file keeps its size and every byte but export flags that went
  // from "E" to blank, each in a header on the chain of messages.
  const Bytes host = read_file(board.host_file());
  FUZZ_CHECK(host.size() == old_host.size());
  bool whole = false;
  std::set<std::uint64_t> flag_bytes;
  for (const Chained& m : walk_chain(old_host, kBlock, &whole)) flag_bytes.insert(m.offset + HostHeader::kExportFlag);
  std::vector<std::uint64_t> cleared;  // header offsets, in file order
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (host[i] == old_host[i]) continue;
    FUZZ_CHECK(flag_bytes.count(i) == 1);
    FUZZ_CHECK(old_host[i] == 'E' && host[i] == ' ');
    cleared.push_back(i - HostHeader::kExportFlag);
  }
  FUZZ_CHECK(cleared.size() == tally.exported);
  FUZZ_CHECK(progress.exported.size() == tally.exported);

  // Files already there are untouched; every new file is a numbered .MSG,
  // one per cleared flag, numbered on from the highest present.
  const auto new_fido = board.fido_files();
  for (const auto& [name, bytes] : old_fido) {
    auto it = new_fido.find(name);
    FUZZ_CHECK(it != new_fido.end() && it->second == bytes);
  }
  std::map<std::uint32_t, const Bytes*> written;
  for (const auto& [name, bytes] : new_fido) {
    if (old_fido.count(name) != 0) continue;
    const auto n = platform::parse_numbered_name(name, ".msg");
    FUZZ_CHECK(n.has_value());
    written[*n] = &bytes;
  }
  FUZZ_CHECK(written.size() == cleared.size());
  std::uint32_t expect = std::max<std::uint32_t>(highest + 1, 2);
  while (taken.count(expect) != 0) ++expect;
  std::size_t k = 0;
  const std::string trailer_end = "\rSEEN-BY: " + std::to_string(board.forum.orig_net()) + "/" +
                                  std::to_string(board.forum.orig_node());
  for (const auto& [n, file_ptr] : written) {
    FUZZ_CHECK(n == expect);
    FUZZ_CHECK(progress.exported[k] == n);
    ++expect;
    while (taken.count(expect) != 0) ++expect;
    const Bytes& file = *file_ptr;
    const std::uint64_t at = cleared[k++];
    FUZZ_CHECK(at + kBlock <= old_host.size());
    const HostHeader h = HostHeader::from_bytes(std::span<const std::uint8_t>(old_host).subspan(at).first<kBlock>());
    // Header, the message's own text as export_text gives it, the trailer.
    const auto host_text = std::span(old_host).subspan(at + kBlock, h.text_blocks() * kBlock);
    const std::vector<std::uint8_t> text = export_text(host_text);
    FUZZ_CHECK(text.size() >= host_text.size());
    FUZZ_CHECK(file.size() > FidoHeader::kSize + text.size() + trailer_end.size());
    FUZZ_CHECK(std::equal(text.begin(), text.end(), file.begin() + FidoHeader::kSize));
    FUZZ_CHECK(std::find(text.begin(), text.end(), 0) == text.end());
    FUZZ_CHECK(!forges_a_route_line(text));
    FUZZ_CHECK(starts_with(file, FidoHeader::kSize + text.size(), "\r--- Ondrix v2.1\r * Origin: "));
    FUZZ_CHECK(starts_with(file, file.size() - trailer_end.size(), trailer_end));
    // An import that runs before the tosser leaves the file where it is.
    const FidoHeader fido = FidoHeader::from_bytes(std::span(file).first<FidoHeader::kSize>());
    FUZZ_CHECK(classify_message(fido, std::span(file).subspan(FidoHeader::kSize),
                                own_address(board.forum, board.settings)) == MessageClass::OwnOutgoing);
  }
  return 0;
}
