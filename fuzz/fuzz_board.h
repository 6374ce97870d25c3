#pragma once
// One forum in a scratch directory for the run harnesses: host files in
// HOST/, .MSG files in FIDO/, and what the run reported.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/forum_record.h"
#include "runs/run_settings.h"
#include "hostbase/host_format.h"
#include "runs/transfer_progress.h"
#include "fuzz_support.h"

namespace ondrix::fuzz {

struct FuzzBoard {
  Scratch& scratch;
  config::ForumRecord forum;
  exchange::RunSettings settings;

  explicit FuzzBoard(Scratch& s);
  std::string host_file() const { return scratch / "HOST/GENERAL.MSG"; }
  std::string index_file() const { return scratch / "HOST/GENERAL.MSG.NDX"; }
  std::string fido_dir() const { return scratch / "FIDO"; }
  // Every entry of FIDO/ by name, with its bytes ("<dir>" for a directory).
  std::map<std::string, Bytes> fido_files() const;
};

struct CountingProgress : exchange::TransferProgress {
  std::vector<std::string> problems;
  std::vector<std::uint32_t> exported;
  void begin(exchange::TransferKind, std::string_view) override {}
  void importing(const exchange::ImportItem&) override {}
  void scanning(const exchange::ExportItem&) override {}
  void exporting(std::uint32_t n) override { exported.push_back(n); }
  void problem(std::string_view m) override { problems.emplace_back(m); }
  void end(const exchange::ForumTally&) override {}
};

// A problem whose text comes from a standard library exception is a fault in
// our code (an index out of range, a bad length), never a file problem.
void check_problems_are_ours(const CountingProgress& progress);

// With ONDRIX_FUZZ_VERBOSE set, the tally and problems go to stderr (to see
// what a kept input does).
void tell(const exchange::ForumTally& tally, const CountingProgress& progress);

// The number in the MBF single at `at` (0 when the bytes are not there).
double mbf_at(const Bytes& bytes, std::size_t at);
void put_mbf(Bytes& bytes, std::size_t at, double value);

// Blocks of a message with this block count, its header included (0 is 256).
inline std::uint64_t blocks_of(std::uint8_t count) { return count == 0 ? 256 : count; }

struct Chained {
  std::uint64_t offset = 0;
  std::uint64_t end = 0;
};
// The messages from `from` on, walked by their block counts; `whole` tells
// whether the walk ends exactly at the end of the file.
std::vector<Chained> walk_chain(const Bytes& file, std::uint64_t from, bool* whole);

}  // namespace ondrix::fuzz
