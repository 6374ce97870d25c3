// The import run on files: fuzzed .MSG files in a FidoNet directory and a
// fresh, a well-formed or a raw fuzzed host base.
//
// Input: parts cut at the separator.
//   0  control: flags (bit 0 DeleteImported, bits 1-2 the base: 0 none,
//      1 well-formed, 2 well-formed without .NDX, 3 raw; bit 4 numbers near
//      the top of what an MBF single holds exactly), a gap mask (bit i skips
//      a number before file i), how often each body repeats, then for a
//      well-formed base its block 0 and its low number
//   1  well-formed: message seeds (text block count, header bytes, text);
//      raw: the host message file
//   2  well-formed: a torn tail behind the last message; raw: the .NDX
//      (none when the part is missing)
//   3+ the .MSG files, numbered from 2 up
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "fido/fido_header.h"
#include "convert/header_conversion.h"
#include "runs/import_run.h"
#include "testing/text_oracles.h"
#include "convert/text_conversion.h"
#include "fuzz_board.h"

namespace {

using namespace ondrix;
using namespace ondrix::exchange;
using namespace ondrix::fuzz;

constexpr std::size_t kBlock = kHostBlockSize;
constexpr std::size_t kMaxMessages = 12;
constexpr std::size_t kMaxFiles = 8;

enum class BaseKind { None, WellFormed, WellFormedNoIndex, Raw };

struct Setup {
  bool delete_imported = false;
  BaseKind kind = BaseKind::None;
  std::uint64_t committed_end = 0;  // nothing before it may change (block 0's fields aside)
  std::size_t messages = 0;         // well-formed: messages in the base
};

// A consistent base: block 0, messages numbered low.. with their index records.
void build_base(ByteReader& control, std::span<const std::uint8_t> seeds, std::span<const std::uint8_t> tail,
                bool near_top, bool with_index, FuzzBoard& board, Setup& setup) {
  Bytes host(kBlock, 0);
  for (std::size_t i = 0; i < kBlock; ++i) host[i] = control.byte();
  const std::uint16_t low_seed = control.u16();
  ByteReader r(seeds);
  std::vector<Bytes> messages;
  while (!r.empty() && messages.size() < kMaxMessages) {
    const std::size_t text_blocks = r.byte() % 4;
    Bytes m(kBlock, 0);
    const auto head = r.take(kBlock);
    std::copy(head.begin(), head.end(), m.begin());
    const auto text = r.take(text_blocks * kBlock);
    m.resize((text_blocks + 1) * kBlock, ' ');
    std::copy(text.begin(), text.end(), m.begin() + kBlock);
    m[HostHeader::kBlockCount] = static_cast<std::uint8_t>(text_blocks + 1);
    messages.push_back(std::move(m));
  }
  const double n = static_cast<double>(messages.size());
  double low = near_top ? 16777216.0 - n - (low_seed % 4) + 1 : 1 + low_seed % 1000;
  if (messages.empty()) low = 0;
  const double high = messages.empty() ? 0 : low + n - 1;
  put_mbf(host, BaseHeader::kHigh, high);
  put_mbf(host, BaseHeader::kLow, low);
  put_mbf(host, BaseHeader::kCount, n);
  Bytes index;
  for (std::size_t k = 0; k < messages.size(); ++k) {
    put_mbf(messages[k], HostHeader::kNumber, low + static_cast<double>(k));
    index.resize(index.size() + 4);
    put_mbf(index, index.size() - 4, static_cast<double>(host.size() / kBlock + 1));
    host.insert(host.end(), messages[k].begin(), messages[k].end());
  }
  setup.committed_end = host.size();
  setup.messages = messages.size();
  host.insert(host.end(), tail.begin(), tail.end());
  write_file(board.host_file(), host);
  if (with_index) write_file(board.index_file(), index);
}

// Where the last message that block 0 and the index agree on ends; 128 (or
// the file's size) when they agree on none.
std::uint64_t committed_end_of(const Bytes& host, const Bytes& index) {
  const std::uint64_t floor = std::min<std::uint64_t>(host.size(), kBlock);
  if (host.size() < kBlock) return floor;
  const double high = mbf_at(host, BaseHeader::kHigh), low = mbf_at(host, BaseHeader::kLow);
  if (low < 0.9 || high < low || high > 16777216.0) return floor;
  const auto record = static_cast<std::uint64_t>(std::trunc(high) - std::trunc(low));
  if (record * 4 + 4 > index.size()) return floor;
  const double block = mbf_at(index, static_cast<std::size_t>(record * 4));
  if (block < 2 || block != std::trunc(block) || block > 1e12) return floor;
  const auto at = (static_cast<std::uint64_t>(block) - 1) * kBlock;
  if (at + kBlock > host.size() || mbf_at(host, static_cast<std::size_t>(at) + HostHeader::kNumber) != high)
    return floor;
  const std::uint64_t end = at + blocks_of(host[at + HostHeader::kBlockCount]) * kBlock;
  return end <= host.size() ? end : floor;
}

// A file the import should take, and the messages it should give.
struct Candidate {
  HostHeader built;
  std::vector<HostText> texts;
};

// The header fields a stored message takes from its file.
bool same_origin(const HostHeader& stored, const HostHeader& built) {
  const auto a = stored.bytes(), b = built.bytes();
  for (std::size_t i = HostHeader::kDate; i < HostHeader::kSecondBoardNumber; ++i)
    if (a[i] != b[i]) return false;
  for (std::size_t i = HostHeader::kFrom; i < HostHeader::kBoardText; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  FuzzBoard board(scratch);
  const auto parts = split_input(std::span(data, size), 3 + kMaxFiles);
  ByteReader control(parts[0]);
  const std::uint8_t flags = control.byte();
  const std::uint8_t gaps = control.byte();
  // Each body is repeated this often, so that short inputs make bodies
  // longer than one host message holds.
  const std::size_t repeat = 1 + control.byte() % 40;
  Setup setup;
  setup.delete_imported = (flags & 1) != 0;
  setup.kind = static_cast<BaseKind>((flags >> 1) & 3);
  board.forum.set_delete_imported_byte(setup.delete_imported ? 1 : 0);
  const std::span<const std::uint8_t> none;
  const auto part1 = parts.size() > 1 ? parts[1] : none;
  switch (setup.kind) {
    case BaseKind::None: break;
    case BaseKind::WellFormed:
    case BaseKind::WellFormedNoIndex:
      build_base(control, part1, parts.size() > 2 ? parts[2] : none, (flags & 16) != 0,
                 setup.kind == BaseKind::WellFormed, board, setup);
      break;
    case BaseKind::Raw:
      write_file(board.host_file(), part1);
      if (parts.size() > 2) write_file(board.index_file(), parts[2]);
      break;
  }

  // The .MSG files, and which of them the import should take.
  std::vector<Candidate> candidates;
  std::size_t considered = 0;  // files of a header's length that are not our own outgoing ones
  bool exact = true;
  std::uint32_t number = 2;
  for (std::size_t p = 3; p < parts.size(); ++p, ++number) {
    if ((gaps >> (p - 3)) & 1) ++number;
    Bytes file(parts[p].begin(), parts[p].end());
    if (file.size() > FidoHeader::kSize) {
      const Bytes body(file.begin() + FidoHeader::kSize, file.end());
      for (std::size_t i = 1; i < repeat; ++i) file.insert(file.end(), body.begin(), body.end());
    }
    write_file(board.fido_dir() + "/" + std::to_string(number) + ".MSG", file);
    if (file.size() < FidoHeader::kSize) continue;
    const FidoHeader header = FidoHeader::from_bytes(std::span<const std::uint8_t>(file).first<FidoHeader::kSize>());
    const auto body = std::span<const std::uint8_t>(file).subspan(FidoHeader::kSize);
    const auto head = body_before_nul(body.first(std::min<std::size_t>(body.size(), 64 * 1024)));
    const MessageClass kind = classify_message(header, head, own_address(board.forum, board.settings));
    if (kind == MessageClass::OwnOutgoing) continue;
    ++considered;
    if (kind != MessageClass::Import) continue;
    // A text in another charset is converted as it is read: its stored text
    // is not checked byte for byte.
    const std::string_view chrs = "\x01" "CHRS";
    exact = exact && std::search(head.begin(), head.end(), chrs.begin(), chrs.end()) == head.end();
    Candidate c{build_host_header(header), {}};
    for (const auto part : split_body(body)) c.texts.push_back(convert_import_text(part));
    candidates.push_back(std::move(c));
  }

  bool existed = false;
  const Bytes old_host = read_file(board.host_file(), &existed);
  const Bytes old_index = read_file(board.index_file());
  const auto old_fido = board.fido_files();
  if (setup.kind == BaseKind::Raw) setup.committed_end = committed_end_of(old_host, old_index);
  if (setup.kind == BaseKind::None) setup.committed_end = 0;

  CountingProgress progress;
  const ForumTally tally = import_forum(board.forum, board.settings, progress);
  tell(tally, progress);
  check_problems_are_ours(progress);

  // The import never writes into the FidoNet directory; it only erases what
  // it stored, and only when the forum says so.
  const auto new_fido = board.fido_files();
  std::size_t erased = 0;
  for (const auto& [name, bytes] : old_fido) {
    auto it = new_fido.find(name);
    if (it == new_fido.end()) ++erased;
    else FUZZ_CHECK(it->second == bytes);
  }
  for (const auto& [name, bytes] : new_fido) FUZZ_CHECK(old_fido.count(name) == 1);
  FUZZ_CHECK(erased <= tally.imported + tally.left + tally.dupes);
  if (!setup.delete_imported) FUZZ_CHECK(erased == 0);
  FUZZ_CHECK(tally.imported <= candidates.size());
  FUZZ_CHECK(tally.failed <= progress.problems.size());

  bool exists_now = false;
  const Bytes host = read_file(board.host_file(), &exists_now);
  const Bytes index = read_file(board.index_file());
  if (existed) FUZZ_CHECK(exists_now);
  if (!exists_now) return 0;

  // Old bytes stay: block 0 but its three numbers and six-byte text, and
  // everything up to the last committed message.
  if (existed && old_host.size() >= kBlock) {
    FUZZ_CHECK(host.size() >= kBlock);
    for (std::size_t i = 12; i < kBlock; ++i)
      if (i < BaseHeader::kText || i >= BaseHeader::kText + BaseHeader::kTextWidth) FUZZ_CHECK(host[i] == old_host[i]);
  }
  FUZZ_CHECK(host.size() >= setup.committed_end);
  FUZZ_CHECK(std::equal(old_host.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(kBlock, setup.committed_end)),
                        old_host.begin() + static_cast<std::ptrdiff_t>(setup.committed_end),
                        host.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(kBlock, setup.committed_end))));
  // Every index record the run wrote points at a whole message holding the
  // record's number, or is zero: no message of that number (a hole behind a
  // short index, or a number without a message in a rebuilt one).
  if (host.size() >= kBlock) {
    const double low_now = mbf_at(host, BaseHeader::kLow);  // the record number counts from its whole part
    for (std::size_t r = 0; r * 4 + 4 <= index.size(); ++r) {
      bool untouched = true;
      for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t at = r * 4 + i;
        untouched = untouched && index[at] == (at < old_index.size() ? old_index[at] : 0);
      }
      if (untouched || std::all_of(index.begin() + static_cast<std::ptrdiff_t>(r * 4),
                                   index.begin() + static_cast<std::ptrdiff_t>(r * 4 + 4),
                                   [](std::uint8_t b) { return b == 0; }))
        continue;
      const double block = mbf_at(index, r * 4);
      FUZZ_CHECK(block >= 2 && block == std::trunc(block) && block < 1e12);
      const auto at = static_cast<std::size_t>(block - 1) * kBlock;
      FUZZ_CHECK(at + kBlock <= host.size());
      FUZZ_CHECK(std::trunc(mbf_at(host, at + HostHeader::kNumber)) == std::trunc(low_now) + static_cast<double>(r));
      FUZZ_CHECK(at + blocks_of(host[at + HostHeader::kBlockCount]) * kBlock <= host.size());
    }
  }
  if (setup.kind == BaseKind::Raw) return 0;

  // From a consistent start the result is consistent: block 0 counts every
  // new message, each has the next number, its index record points at it,
  // and the messages end exactly at the end of the file.
  const double old_high = mbf_at(old_host, BaseHeader::kHigh), old_low = mbf_at(old_host, BaseHeader::kLow),
               old_count = mbf_at(old_host, BaseHeader::kCount);
  const double high = mbf_at(host, BaseHeader::kHigh), low = mbf_at(host, BaseHeader::kLow),
               count = mbf_at(host, BaseHeader::kCount);
  const bool restart = old_low < 0.9;
  const double stored = restart ? (low < 0.9 ? 0 : count) : count - old_count;
  FUZZ_CHECK(stored >= tally.imported);
  if (stored == 0) {
    FUZZ_CHECK(high == old_high && low == old_low && count == old_count);
    FUZZ_CHECK(tally.imported == 0);
    return 0;
  }
  FUZZ_CHECK(low == (restart ? 1 : old_low));
  FUZZ_CHECK(high == (restart ? stored : old_high + stored));
  FUZZ_CHECK(high - low + 1 == (restart ? stored : static_cast<double>(setup.messages) + stored));
  FUZZ_CHECK(high <= 16777216.0);
  if (restart) FUZZ_CHECK(setup.messages == 0);

  bool whole = false;
  const auto chain = walk_chain(host, std::max<std::uint64_t>(setup.committed_end, kBlock), &whole);
  FUZZ_CHECK(whole);
  FUZZ_CHECK(static_cast<double>(chain.size()) >= stored);
  // A base the run made gets its index with it.
  if (setup.kind == BaseKind::None) FUZZ_CHECK(index.size() >= 4 * static_cast<std::size_t>(stored));
  const bool have_index = setup.kind == BaseKind::WellFormed || index.size() > 0;
  if (setup.kind == BaseKind::WellFormed)
    FUZZ_CHECK(index.size() >= old_index.size() && std::equal(old_index.begin(), old_index.end(), index.begin()));
  const double first = restart ? 1 : old_high + 1;
  std::size_t c = 0;
  const std::size_t new_from = chain.size() - static_cast<std::size_t>(stored);
  for (std::size_t k = 0; k < static_cast<std::size_t>(stored); ++k) {
    const Chained& m = chain[new_from + k];
    FUZZ_CHECK(m.offset + kBlock <= host.size());
    const HostHeader h = HostHeader::from_bytes(std::span<const std::uint8_t>(host).subspan(m.offset).first<kBlock>());
    FUZZ_CHECK(h.number() == first + static_cast<double>(k));
    FUZZ_CHECK(h.bytes()[0] == ' ' && h.bytes()[HostHeader::kFlagByte] == HostHeader::kFlagByteValue &&
               h.export_flag() == ' ');
    if (have_index) {
      const auto record = static_cast<std::size_t>(h.number() - low);
      FUZZ_CHECK(mbf_at(index, record * 4) == static_cast<double>(m.offset / kBlock + 1));
    }
    // Stored messages come from the files in ascending order, a file giving
    // one message or more.
    if (exact) {
      while (c < candidates.size() && !same_origin(h, candidates[c].built)) ++c;
      FUZZ_CHECK(c < candidates.size());
    }
  }
  // A base without an index is reported, yet every file goes in: with no
  // other failure, each file is imported or left, and each to be imported is.
  const auto about_index = std::count_if(progress.problems.begin(), progress.problems.end(), [&](const std::string& p) {
    return p.find(board.index_file()) != std::string::npos;
  });
  if (tally.failed > static_cast<std::uint32_t>(about_index)) return 0;
  FUZZ_CHECK(tally.imported == candidates.size());
  FUZZ_CHECK(tally.imported + tally.left + tally.dupes == considered);
  if (!exact) return 0;
  // With nothing failed, the new messages are every file's parts in order,
  // each its header and its text exactly as the file taken whole gives them,
  // however the run read the file.
  std::size_t k = 0;
  for (const Candidate& cand : candidates) {
    for (const HostText& text : cand.texts) {
      FUZZ_CHECK(k < static_cast<std::size_t>(stored));
      const Chained& m = chain[new_from + k++];
      Bytes expect(cand.built.bytes().begin(), cand.built.bytes().end());
      put_mbf(expect, HostHeader::kNumber, first + static_cast<double>(k - 1));
      expect[HostHeader::kBlockCount] = static_cast<std::uint8_t>(text.text_blocks + 1);
      expect.insert(expect.end(), text.bytes.begin(), text.bytes.end());
      FUZZ_CHECK(m.end - m.offset == expect.size());
      FUZZ_CHECK(std::equal(expect.begin(), expect.end(), host.begin() + static_cast<std::ptrdiff_t>(m.offset)));
    }
  }
  FUZZ_CHECK(k == static_cast<std::size_t>(stored));
  return 0;
}
