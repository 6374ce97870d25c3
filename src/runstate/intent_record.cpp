/*
 * Turns the records of a pending import or export into little-endian bytes and back, and keeps
 * such bytes in one small file. Encoded records end in a checksum over what precedes it, which
 * decoding checks before it trusts a field. A record left by an earlier run has to be read with
 * read_left() first, because write(), append() and sync() open the file on first use and empty it.
 */
#include "runstate/intent_record.h"

#include <cstring>

#include "platform/atomic_file.h"
#include "platform/io_error.h"

namespace ondrix::exchange {
namespace {

constexpr std::array<std::uint8_t, 8> kImportMagic = {'O', 'N', 'D', 'X', 'I', 'N', '0', '1'};

std::uint64_t checksum(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Does no bounds check: callers make sure that `at + bytes` lies within `in`. Widening before the
// shift matters, as a byte promoted to int could not be shifted by up to 56.
std::uint64_t get_le(std::span<const std::uint8_t> in, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint64_t{in[at + static_cast<std::size_t>(i)]} << (8 * i);
  return v;
}

void put_stamp(std::vector<std::uint8_t>& out, const platform::FileStamp& s) {
  put_le(out, s.device, 8);
  put_le(out, s.inode, 8);
  put_le(out, s.size, 8);
  put_le(out, static_cast<std::uint64_t>(s.modified_ns), 8);
}

platform::FileStamp get_stamp(std::span<const std::uint8_t> in, std::size_t at) {
  platform::FileStamp s;
  s.device = get_le(in, at, 8);
  s.inode = get_le(in, at + 8, 8);
  s.size = get_le(in, at + 16, 8);
  s.modified_ns = static_cast<std::int64_t>(get_le(in, at + 24, 8));
  return s;
}

// 36 bytes, with the file count last, at 32, where decode() looks for it as kImportHead - 4.
constexpr std::size_t kImportHead = 8 + 8 + 8 + 4 + 4 + 4;
constexpr std::size_t kImportEntry = 4 + 32;

}  // namespace

std::vector<std::uint8_t> ImportIntent::encode() const {
  std::vector<std::uint8_t> out(kImportMagic.begin(), kImportMagic.end());
  put_le(out, committed_end, 8);
  put_le(out, first_offset, 8);
  put_le(out, first_number, 4);
  put_le(out, last_number, 4);
  put_le(out, files.size(), 4);
  for (const ImportedFile& f : files) {
    put_le(out, f.number, 4);
    put_stamp(out, f.stamp);
  }
  // The sum is taken before put_le appends it, so it covers the magic and all fields but not
  // itself.
  put_le(out, checksum(out), 8);
  return out;
}

std::optional<ImportIntent> ImportIntent::decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kImportHead + 8 || !std::equal(kImportMagic.begin(), kImportMagic.end(), bytes.begin()))
    return std::nullopt;
  const std::uint64_t count = get_le(bytes, kImportHead - 4, 4);
  // Bounds the count by the bytes present before it is multiplied or used as an offset: 116 bytes
  // leave 72 for entries, so a count above 2 is refused.
  if ((bytes.size() - kImportHead - 8) / kImportEntry < count) return std::nullopt;
  const std::size_t end = kImportHead + static_cast<std::size_t>(count) * kImportEntry;
  if (bytes.size() != end + 8 || get_le(bytes, end, 8) != checksum(bytes.first(end))) return std::nullopt;
  ImportIntent in;
  in.committed_end = get_le(bytes, 8, 8);
  in.first_offset = get_le(bytes, 16, 8);
  in.first_number = static_cast<std::uint32_t>(get_le(bytes, 24, 4));
  in.last_number = static_cast<std::uint32_t>(get_le(bytes, 28, 4));
  for (std::size_t at = kImportHead; at < end; at += kImportEntry)
    in.files.push_back({static_cast<std::uint32_t>(get_le(bytes, at, 4)), get_stamp(bytes, at + 4)});
  return in;
}

// The stamp's modified_ns is not stored, so a decoded entry does not carry it. The fields must add
// up to kSize, 48 bytes, to fit the fixed array.
std::array<std::uint8_t, ExportedFile::kSize> ExportedFile::encode() const {
  std::vector<std::uint8_t> out;
  put_le(out, host_offset, 8);
  out.insert(out.end(), host_number.begin(), host_number.end());
  put_le(out, file_number, 4);
  put_le(out, stamp.device, 8);
  put_le(out, stamp.inode, 8);
  put_le(out, stamp.size, 8);
  put_le(out, checksum(out), 8);
  std::array<std::uint8_t, kSize> fixed{};
  std::copy(out.begin(), out.end(), fixed.begin());
  return fixed;
}

std::vector<ExportedFile> decode_export_intent(std::span<const std::uint8_t> bytes) {
  std::vector<ExportedFile> out;
  for (std::size_t at = 0; at + ExportedFile::kSize <= bytes.size(); at += ExportedFile::kSize) {
    const auto entry = bytes.subspan(at, ExportedFile::kSize);
    // Stops at the first bad entry, so whole ones behind it are dropped too. Of 100 bytes, entries
    // at 0 and 48 are tried and the last 4 ignored.
    if (get_le(entry, ExportedFile::kSize - 8, 8) != checksum(entry.first(ExportedFile::kSize - 8))) break;
    ExportedFile f;
    f.host_offset = get_le(entry, 0, 8);
    std::copy(entry.begin() + 8, entry.begin() + 12, f.host_number.begin());
    f.file_number = static_cast<std::uint32_t>(get_le(entry, 12, 4));
    f.stamp.device = get_le(entry, 16, 8);
    f.stamp.inode = get_le(entry, 24, 8);
    f.stamp.size = get_le(entry, 32, 8);
    out.push_back(f);
  }
  return out;
}

std::uint64_t largest_import_intent(std::size_t batch_files) {
  return kImportHead + std::uint64_t{batch_files} * kImportEntry + 8;
}

std::vector<std::uint8_t> IntentFile::read_left() const {
  std::optional<std::vector<std::uint8_t>> left = platform::read_own_file_if_present(path_, largest_, "an intent record");
  absent_ = !left && !file_.is_open();
  return std::move(left).value_or(std::vector<std::uint8_t>{});
}

// Empties whatever the file held, so size_ starts at 0 in step with it; once open, further calls
// change nothing.
void IntentFile::open() {
  if (file_.is_open()) return;
  absent_ = false;
  // Whether the name is new matters only to a record flushing it itself.
  const bool named_on_disk = caller_flushes_name_ || platform::path_exists(path_);
  file_ = platform::File::open_own(path_, platform::File::Own::Create);
  if (file_.size() != 0) file_.truncate(0);
  size_ = 0;
  // The record's name must be on the disk before anything relies on it.
  if (!named_on_disk && !caller_flushes_name_) platform::sync_directory(platform::directory_of(path_));
}

void IntentFile::write(std::span<const std::uint8_t> bytes) {
  open();
  file_.write_at(0, bytes);
  // Cut only after the new bytes are in place: 80 bytes over a record of 116 would otherwise keep
  // 36 old ones at its end.
  if (bytes.size() < size_) file_.truncate(bytes.size());
  size_ = bytes.size();
}

void IntentFile::append(std::span<const std::uint8_t> bytes) {
  open();
  file_.write_at(size_, bytes);
  size_ += bytes.size();
}

// Leaves size_ alone, which append() changes. To run beside append() the file must already be
// open, since open() takes no lock.
void IntentFile::sync() {
  open();
  file_.sync();
}

// Keeps an open file open for the next record, and empties an earlier run's through a handle of
// its own. Flushes nothing itself.
void IntentFile::clear() {
  if (absent_) return;
  if (file_.is_open()) {
    if (size_ != 0) file_.truncate(0);
    size_ = 0;
  } else if (platform::path_exists(path_)) {
    platform::File left = platform::File::open_own(path_, platform::File::Own::Create);
    if (left.size() != 0) left.truncate(0);
  }
}

void IntentFile::remove() {
  if (absent_) return;
  // Its blocks go first: freeing them waits for the disk (a discard), which
  // an erase would do holding the directory that the next records are made in.
  if (file_.is_open() && size_ != 0) {
    try {
      file_.truncate(0);
    } catch (const platform::IoError&) {
    }
  }
  file_ = platform::File();
  try {
    // Only a record of our own: a link or other file put there stays.
    if (platform::own_file_permissions(path_)) platform::remove_file(path_);
  } catch (const platform::IoError&) {
  }
}

}  // namespace ondrix::exchange
