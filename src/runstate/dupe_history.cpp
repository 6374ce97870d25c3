#include "runstate/dupe_history.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/fnv_hash.h"
#include "platform/io_error.h"

namespace ondrix::exchange {
namespace {

constexpr std::size_t kRecord = 8;
constexpr std::size_t kRoom = 4096;  // records the file grows by at a time
// The longest a history can rightly be: twice the largest bound the settings
// allow, cut back only at the end of a run, plus what one run adds (at most a
// record for each of the 2^24 blocks a base can have) and its room.
constexpr std::uint64_t kLargestFile = (2 * 10'000'000ull + (1ull << 24) + 2 * kRoom) * kRecord;

}  // namespace

namespace {

constexpr std::string_view kPrefix = "ondrix.dupes.";

bool plain_name(std::string_view name) {
  bool plain = !name.empty() && name.size() <= 64;
  for (char c : name)
    plain = plain && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-' || c == '.');
  return plain;
}

std::string hashed_name(std::string_view name) {
  platform::Fnv f;
  f.add(name);
  char hex[17];
  for (int i = 0; i < 16; ++i) hex[i] = "0123456789abcdef"[(f.h >> (60 - 4 * i)) & 0xF];
  hex[16] = '\0';
  return std::string(kPrefix) + "~" + hex;
}

// A history kept under the forum's name in another case (SET proper-cases
// names; earlier runs kept the name as it was) becomes the forum's, unless
// it has one already. The name found, or empty.
std::string kept_elsewhere(const std::string& dir, std::string_view area_name) {
  const std::string name = DupeHistory::file_name(area_name);
  std::string found;
  if (plain_name(area_name)) {
    found = platform::match_in_directory(dir, name, platform::EntryKind::RegularFile);
  } else {
    const std::string before = hashed_name(area_name);
    if (before != name && platform::is_regular_file(dir + "/" + before)) found = before;
  }
  return found != name ? found : std::string();
}

void take_over(const std::string& dir, std::string_view area_name, const std::string& path) {
  if (platform::path_exists(path)) return;
  const std::string found = kept_elsewhere(dir, area_name);
  if (!found.empty()) platform::rename_over(dir + "/" + found, path);
}


// Calls `take` with each identity of the history file, oldest first, read
// in blocks (a history a killed run left uncut may be long); returns the
// records in use (up to the last identity: 0 is room a killed run made).
template <typename Take>
std::size_t read_identities(const platform::File& file, std::uint64_t found, Take take) {
  if (found > kLargestFile) platform::throw_too_large(file.path(), found, kLargestFile, "a dupe history");
  const auto size = static_cast<std::size_t>(found);
  std::vector<std::uint8_t> block(std::min<std::size_t>(size, kRecord * kRoom));
  std::size_t got = 0, in_block = 0;
  std::size_t records = 0;
  while (got < size) {
    const std::size_t want = std::min(block.size() - in_block, size - got);
    const std::size_t n = file.read_at(got, std::span(block).subspan(in_block, want));
    if (n == 0) break;
    got += n;
    in_block += n;
    const std::size_t whole = in_block / kRecord;
    for (std::size_t r = 0; r < whole; ++r) {
      std::uint64_t v = 0;
      for (std::size_t i = 0; i < kRecord; ++i) v |= std::uint64_t{block[r * kRecord + i]} << (8 * i);
      const std::size_t index = (got - in_block) / kRecord + r;
      if (v == 0) continue;
      take(v);
      records = index + 1;
    }
    std::copy(block.begin() + static_cast<std::ptrdiff_t>(whole * kRecord),
              block.begin() + static_cast<std::ptrdiff_t>(in_block), block.begin());
    in_block -= whole * kRecord;  // a cut record at the end stays unread
  }
  return records;
}

}  // namespace

std::string DupeHistory::file_name(std::string_view area_name) {
  const std::string upper = platform::ascii::upper_case(area_name);
  return plain_name(upper) ? std::string(kPrefix) + upper : hashed_name(upper);
}

DupeHistory::DupeHistory(const std::string& dir, std::string_view area_name, std::size_t bound)
    : path_(dir + "/" + file_name(area_name)), bound_(bound == 0 ? 1 : bound), known_(bound_) {
  take_over(dir, area_name, path_);
  open_file();
  compact();  // one a kill cut short
}

DupeHistory::~DupeHistory() { close_file(); }

void DupeHistory::open_file() {
  file_ = platform::File::open_own(path_, platform::File::Own::Create);
  // Sized once for what the file holds, so the table never grows under it.
  known_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(file_.size() / kRecord, bound_)));
  file_bytes_ = file_.size();
  on_disk_ = read_identities(file_, file_bytes_, [this](std::uint64_t v) { known_.insert(v); });
  // Mapped only once add() needs the room: a forum that adds nothing, or
  // adds a batch at once (add_all()), neither grows nor cuts the file.
}

DupeHistory::Inspection DupeHistory::inspect(const std::string& dir, std::string_view area_name, std::size_t bound) {
  Inspection out;
  std::string path = dir + "/" + file_name(area_name);
  if (!platform::path_exists(path)) {
    const std::string found = kept_elsewhere(dir, area_name);
    if (found.empty()) return out;
    path = dir + "/" + found;
  }
  const platform::File file = platform::File::open_own(path, platform::File::Own::Read);
  out.path = path;
  bound = bound == 0 ? 1 : bound;
  IdentitySet known(bound);
  out.records = read_identities(file, file.size(), [&](std::uint64_t v) { known.insert(v); });
  out.identities = known.size();
  const std::span<const std::uint8_t> records = known.take_as_records();
  out.newest.reserve(records.size() / kRecord);
  for (std::size_t at = 0; at + kRecord <= records.size(); at += kRecord) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < kRecord; ++i) v |= std::uint64_t{records[at + i]} << (8 * i);
    out.newest.push_back(v);
  }
  return out;
}

// The file made `records` long and mapped whole: an identity added is then a
// store into the shared page, which the system keeps even when we are killed.
void DupeHistory::map_room(std::size_t records) {
  map_ = platform::FileMapping();
  room_ = 0;
  file_.truncate(records * kRecord);
  file_bytes_ = records * kRecord;
  map_ = file_.map_shared(records * kRecord);
  room_ = records;
}

void DupeHistory::close_file() {
  map_ = platform::FileMapping();
  room_ = 0;
  if (!file_.is_open()) return;
  try {
    // The room not used goes; should that fail, the next opening skips the zeros.
    if (file_bytes_ != on_disk_ * kRecord) file_.truncate(on_disk_ * kRecord);
  } catch (const platform::IoError&) {
  }
  file_ = platform::File();
}

void DupeHistory::add(std::uint64_t identity) {
  if (identity == 0 || contains(identity)) return;
  if (on_disk_ >= room_) map_room(on_disk_ + kRoom);
  std::array<std::uint8_t, kRecord> rec{};
  for (std::size_t i = 0; i < kRecord; ++i) rec[i] = static_cast<std::uint8_t>(identity >> (8 * i));
  map_.store(on_disk_ * kRecord, rec);
  ++on_disk_;
  known_.insert(identity);
  // Within a run too: a long run, or runs killed before their end, would
  // grow the file without bound.
  compact();
}

void DupeHistory::add_all(std::span<const std::uint64_t> identities) {
  if (room_ > 0) {
    for (const std::uint64_t id : identities) add(id);
    return;
  }
  // One write for all, past the last record (over zeros a kill left there).
  std::vector<std::uint8_t> records;
  records.reserve(identities.size() * kRecord);
  std::vector<std::uint64_t> fresh;
  for (const std::uint64_t id : identities) {
    if (id == 0 || contains(id) || std::find(fresh.begin(), fresh.end(), id) != fresh.end()) continue;
    fresh.push_back(id);
    for (std::size_t i = 0; i < kRecord; ++i) records.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
  }
  if (fresh.empty()) return;
  file_.write_at(on_disk_ * kRecord, records);
  on_disk_ += fresh.size();
  file_bytes_ = std::max<std::uint64_t>(file_bytes_, on_disk_ * kRecord);
  for (const std::uint64_t id : fresh) known_.insert(id);
  compact();
}

void DupeHistory::compact() {
  if (on_disk_ <= 2 * bound_) return;  // seldom: the rewrite is flushed to disk
  // The rewrite replaces the file whole: a kill leaves the old one or the
  // new one, each holding every identity added so far, newest last. Its
  // bytes are laid out in the set's own memory, and the set read back.
  close_file();
  try {
    platform::replace_own_file(path_, known_.take_as_records(), true);
  } catch (const platform::IoError&) {
    known_.clear();
    open_file();  // the old file is as it was: go on with it
    throw;
  }
  known_.clear();
  open_file();
}

}  // namespace ondrix::exchange
