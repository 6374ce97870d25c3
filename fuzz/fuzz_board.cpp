/*
 * Sets up a forum over a scratch directory for a fuzz input, and gives the harnesses the means to
 * judge a run: directory snapshots, MBF numbers and a walk of the message chain. A harness
 * constructs the board first, since that empties the scratch directory, then writes its files,
 * runs the import or export and compares the bytes from before and after.
 */
#include "fuzz_board.h"

#include <cstdlib>
#include <filesystem>

#include "hostbase/mbf.h"

namespace ondrix::fuzz {

FuzzBoard::FuzzBoard(Scratch& s) : scratch(s) {
  scratch.clear();
  scratch.mkdir("HOST");
  scratch.mkdir("FIDO");
  forum.set_area_name("GENERAL");
  forum.set_msg_file_name("GENERAL.MSG");
  forum.set_host_path(scratch / "HOST/");
  forum.set_fido_path(scratch / "FIDO/");
  forum.set_origin_line("Fuzz Board");
  forum.set_orig_net(250);
  forum.set_orig_node(17);
  forum.set_dest_net(250);
  forum.set_dest_node(1);
  settings.config.sysop_name = "JOHN DOE";
  settings.config.zone = "2:";
  settings.lock_wait_ms = 0;
}

std::map<std::string, Bytes> FuzzBoard::fido_files() const {
  std::map<std::string, Bytes> out;
  for (const std::string& name : list_dir(fido_dir())) {
    const std::string path = fido_dir() + "/" + name;
    // A directory has no bytes to read, so a fixed marker stands for it and snapshots still
    // compare.
    out[name] = std::filesystem::is_directory(path) ? Bytes{'<', 'd', 'i', 'r', '>'} : read_file(path);
  }
  return out;
}

void check_problems_are_ours(const CountingProgress& progress) {
  for (const std::string& p : progress.problems) {
    for (std::string_view mark : {"basic_string", "vector", "_M_", "bad_alloc", "bad_array", "stoi", "stoul",
                                  "bitset", "map::at", "out_of_range"}) {
      if (p.find(mark) != std::string::npos) {
        std::fprintf(stderr, "problem from a library exception: %s\n", p.c_str());
        broken("a standard library exception reached the report", __FILE__, __LINE__);
      }
    }
  }
}

void tell(const exchange::ForumTally& tally, const CountingProgress& progress) {
  static const bool verbose = std::getenv("ONDRIX_FUZZ_VERBOSE") != nullptr;
  if (!verbose) return;
  std::fprintf(stderr, "imported %u exported %u failed %u\n", tally.imported, tally.exported, tally.failed);
  for (const std::string& p : progress.problems) std::fprintf(stderr, "  %s\n", p.c_str());
}

double mbf_at(const Bytes& bytes, std::size_t at) {
  if (at + 4 > bytes.size()) return 0;
  return exchange::mbf_to_double(std::span<const std::uint8_t, 4>(bytes.data() + at, 4));
}

// Unlike mbf_at this checks no bounds: the four bytes at `at` must already exist, so an index is
// grown before its record is put.
void put_mbf(Bytes& bytes, std::size_t at, double value) {
  const exchange::Mbf m = exchange::double_to_mbf(value);
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = m[i];
}

std::vector<Chained> walk_chain(const Bytes& file, std::uint64_t from, bool* whole) {
  std::vector<Chained> out;
  std::uint64_t pos = from;
  *whole = true;
  while (pos < file.size()) {
    if (pos + exchange::kHostBlockSize > file.size()) {
      *whole = false;
      break;
    }
    // The count includes the header: with 128-byte blocks, a header at 128 with count 3 ends at
    // 512. blocks_of never gives 0, so the walk always advances.
    const std::uint64_t end = pos + blocks_of(file[pos + exchange::HostHeader::kBlockCount]) * exchange::kHostBlockSize;
    // A message running past the end is left out; the whole ones before it are kept.
    if (end > file.size()) {
      *whole = false;
      break;
    }
    out.push_back({pos, end});
    pos = end;
  }
  return out;
}

}  // namespace ondrix::fuzz
