// The intent records a killed run leaves for the next: what decodes encodes
// back to the same bytes, a record that is cut, grown or has any byte
// changed decodes as no record, the export's list ends at the first entry
// that fails its checksum, and the record file gives back what was written.
//
// Input: raw record bytes, the separator, then the fields of an import
// record and of export entries built and damaged as the bytes direct.
#include <cstdint>
#include <string>
#include <vector>

#include "alloc_meter.h"
#include "fuzz_support.h"
#include "platform/file.h"
#include "runstate/intent_record.h"

namespace {

using namespace ondrix;
using namespace ondrix::fuzz;
using exchange::ExportedFile;
using exchange::ImportIntent;

std::uint64_t u64(ByteReader& r) {
  std::uint64_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint64_t{r.u16()} << (16 * i);
  return v;
}
std::uint32_t u32(ByteReader& r) { return static_cast<std::uint32_t>(u64(r)); }

Bytes export_bytes(const std::vector<ExportedFile>& entries) {
  Bytes out;
  for (const ExportedFile& e : entries) {
    const auto b = e.encode();
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

void check_raw(const Scratch& scratch, std::span<const std::uint8_t> bytes) {
  {
    const AllocationPeak peak;
    const auto import = ImportIntent::decode(bytes);
    const auto entries = exchange::decode_export_intent(bytes);
    FUZZ_CHECK(peak.bytes() <= 4 * bytes.size() + 4096);
    if (import) FUZZ_CHECK(import->encode() == Bytes(bytes.begin(), bytes.end()));

    const std::size_t whole = entries.size() * ExportedFile::kSize;
    FUZZ_CHECK(whole <= bytes.size());
    FUZZ_CHECK(export_bytes(entries) == Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(whole)));
    // It stopped at an entry that fails on its own, or at a torn tail.
    if (whole + ExportedFile::kSize <= bytes.size())
      FUZZ_CHECK(exchange::decode_export_intent(bytes.subspan(whole, ExportedFile::kSize)).empty());
  }

  // The file gives back what is in it, and what the run last wrote.
  const std::string path = scratch / "GENERAL.MSG.in";
  write_file(path, bytes);
  if (!bytes.empty()) {
    // One byte over its cap, a record is refused, not read.
    bool refused = false;
    try {
      exchange::IntentFile(path, bytes.size() - 1).read_left();
    } catch (const platform::FileTooLarge&) {
      refused = true;
    }
    FUZZ_CHECK(refused);
  }
  exchange::IntentFile file(path, exchange::kLargestExportIntent);
  FUZZ_CHECK(file.read_left() == Bytes(bytes.begin(), bytes.end()));
  const auto half = bytes.first(bytes.size() / 2);
  file.write(bytes);
  file.append(half);
  file.write(half);
  file.sync();
  FUZZ_CHECK(file.read_left() == Bytes(half.begin(), half.end()));
  file.clear();
  FUZZ_CHECK(file.read_left().empty());
  file.remove();
  bool exists = true;
  read_file(path, &exists);
  FUZZ_CHECK(!exists);
}

// Any one change to a whole record: a byte changed, cut short, or grown.
Bytes damaged(Bytes b, ByteReader& r) {
  const std::size_t at = r.u16() % b.size();
  switch (r.byte() % 3) {
    case 0: b[at] ^= static_cast<std::uint8_t>(r.byte() | 1); break;
    case 1: b.resize(at); break;
    default: b.push_back(r.byte()); break;
  }
  return b;
}

void check_built(std::span<const std::uint8_t> fields) {
  ByteReader r(fields);
  ImportIntent in;
  in.committed_end = u64(r);
  in.first_offset = u64(r);
  in.first_number = u32(r);
  in.last_number = u32(r);
  for (int n = r.byte() % 6; n > 0; --n) {
    exchange::ImportedFile f;
    f.number = u32(r);
    f.stamp = {u64(r), u64(r), u64(r), static_cast<std::int64_t>(u64(r))};
    in.files.push_back(f);
  }
  const Bytes record = in.encode();
  FUZZ_CHECK(ImportIntent::decode(record) == in);
  FUZZ_CHECK(!ImportIntent::decode(damaged(record, r)));

  std::vector<ExportedFile> entries;
  for (int n = r.byte() % 6; n > 0; --n) {
    ExportedFile e;
    e.host_offset = u64(r);
    const std::uint32_t number = u32(r);
    for (int i = 0; i < 4; ++i) e.host_number[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(number >> (8 * i));
    e.file_number = u32(r);
    e.stamp = {u64(r), u64(r), u64(r), 0};  // the export keeps no time
    entries.push_back(e);
  }
  Bytes list = export_bytes(entries);
  FUZZ_CHECK(exchange::decode_export_intent(list) == entries);
  if (entries.empty()) return;
  // One entry damaged: those before it are read, none from it on.
  const std::size_t bad = r.byte() % entries.size();
  const std::size_t at = bad * ExportedFile::kSize + r.byte() % ExportedFile::kSize;
  const bool cut = (r.byte() & 1) != 0;
  if (cut) list.resize(at);
  else list[at] ^= static_cast<std::uint8_t>(r.byte() | 1);
  const auto rest = r.rest();
  if (!cut) list.insert(list.end(), rest.begin(), rest.end());
  const auto read = exchange::decode_export_intent(list);
  FUZZ_CHECK(read.size() == bad);
  FUZZ_CHECK(std::equal(read.begin(), read.end(), entries.begin()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  scratch.clear();
  const auto parts = split_input(std::span(data, size), 2);
  check_raw(scratch, parts[0]);
  check_built(parts.size() > 1 ? parts[1] : std::span<const std::uint8_t>());
  return 0;
}
