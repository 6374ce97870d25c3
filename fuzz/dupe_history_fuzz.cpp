// A forum's dupe history file as IN and OUT open, add to and cut it: opened
// and closed untouched it keeps every identity byte for byte (only the zero
// room and a torn record behind the last identity go), it knows the newest
// identities up to its bound, an identity added is on disk, and the cut keeps
// what was known while the file stays within twice the bound.
//
// Input: the file, the separator, the bound and the identities to add.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "alloc_meter.h"
#include "fuzz_support.h"
#include "runstate/dupe_history.h"

namespace {

using namespace ondrix;
using namespace ondrix::fuzz;
using exchange::DupeHistory;

constexpr std::size_t kRecord = 8;

std::uint64_t get(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < kRecord; ++i) v |= std::uint64_t{b[at + i]} << (8 * i);
  return v;
}

void put(Bytes& b, std::uint64_t v) {
  for (std::size_t i = 0; i < kRecord; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  scratch.clear();
  const auto parts = split_input(std::span(data, size), 2);
  const auto file = parts[0];
  ByteReader control(parts.size() > 1 ? parts[1] : std::span<const std::uint8_t>());
  const std::size_t bound = 1 + control.byte() % 48;
  const std::string path = scratch / DupeHistory::file_name("ECHO");
  write_file(path, file);

  // The identities in the file, oldest first, and where the last one ends.
  std::vector<std::uint64_t> ids;
  std::size_t end = 0;
  for (std::size_t at = 0; at + kRecord <= file.size(); at += kRecord) {
    const std::uint64_t v = get(file, at);
    if (v == 0) continue;
    ids.push_back(v);
    end = at + kRecord;
  }
  Bytes expected(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(end));
  const bool distinct = std::set<std::uint64_t>(ids.begin(), ids.end()).size() == ids.size();

  {
    const AllocationPeak peak;
    DupeHistory history(scratch.path(), "ECHO", bound);
    // The table is sized for the bound, the file read in blocks.
    FUZZ_CHECK(peak.bytes() <= 64 * bound + 2 * file.size() + (1 << 16));
    FUZZ_CHECK(history.size() <= bound && history.size() <= ids.size());
    if (!ids.empty()) FUZZ_CHECK(history.contains(ids.back()));
    if (distinct) {
      const std::size_t kept = std::min(bound, ids.size());
      FUZZ_CHECK(history.size() == kept);
      for (std::size_t i = 0; i < ids.size(); ++i) FUZZ_CHECK(history.contains(ids[i]) == (i >= ids.size() - kept));
    }
  }
  // More than twice the bound (a run killed before its cut) is cut on opening.
  if (end / kRecord > 2 * bound) {
    expected = read_file(path);
    FUZZ_CHECK(expected.size() <= bound * kRecord);
    for (std::size_t at = 0; at + kRecord <= expected.size(); at += kRecord)
      FUZZ_CHECK(std::find(ids.begin(), ids.end(), get(expected, at)) != ids.end());
    if (!ids.empty()) FUZZ_CHECK(get(expected, expected.size() - kRecord) == ids.back());
  } else {
    FUZZ_CHECK(read_file(path) == expected);
  }

  std::set<std::uint64_t> known;
  bool cut = false;
  {
    DupeHistory history(scratch.path(), "ECHO", bound);
    while (!control.empty()) {
      const std::uint64_t id = control.u16() % 64;  // few values, so repeats come up
      const bool was = history.contains(id);
      history.add(id);
      if (id == 0) continue;
      FUZZ_CHECK(history.contains(id) && history.size() <= bound);
      if (!was) put(expected, id);
      // Past twice the bound the file is cut back to the newest: no longer byte for byte.
      if (expected.size() / kRecord > 2 * bound) cut = true;
    }
    for (std::uint64_t id : ids) if (history.contains(id)) known.insert(id);
    for (std::uint64_t id = 1; id < 64; ++id) if (history.contains(id)) known.insert(id);
    history.compact();
  }
  const Bytes after = read_file(path);
  if (cut) FUZZ_CHECK(after.size() <= 2 * bound * kRecord);
  else FUZZ_CHECK(after == expected);

  // Reopened, it knows just what it knew before the cut.
  DupeHistory reopened(scratch.path(), "ECHO", bound);
  for (std::uint64_t id : ids) FUZZ_CHECK(reopened.contains(id) == known.contains(id));
  for (std::uint64_t id = 1; id < 64; ++id) FUZZ_CHECK(reopened.contains(id) == known.contains(id));
  return 0;
}
