// The MSGID serial file across runs, whatever it held and however the clock
// moves: no serial is handed out twice, by one run, by the run after it, or
// by a run after one killed just past its last serial; a run that hands out
// none leaves the file byte for byte; the file stays small.
//
// Only the public interface (the file path, a clock, next()) is used, so the
// file's form may change under it.
//
// Input: the serial file, the separator, then per run a count and the clock
// readings.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "alloc_meter.h"
#include "fuzz_support.h"
#include "platform/io_error.h"
#include "runstate/msgid_serials.h"

namespace {

using namespace ondrix;
using namespace ondrix::fuzz;
using exchange::MsgidSerials;

// Near the top of the 32-bit range the serials wrap, as they may once in a
// hundred years; a repeat there is no fault.
constexpr std::uint64_t kNearTheTop = 0xFFFF0000u;

struct Run {
  std::set<std::uint32_t> given;
  int handed = 0;
  bool near_top = false;
  Bytes left;  // the file as a kill after the last serial leaves it
};

Run run(const std::string& path, ByteReader& control) {
  Run out;
  std::time_t now = 0;
  MsgidSerials serials(path, [&now] { return now; }, 1 + control.byte() % 16);
  std::optional<std::uint32_t> last;
  for (int n = control.byte() % 8; n > 0; --n) {
    now = static_cast<std::time_t>(control.u16()) << (control.byte() % 17);
    if (static_cast<std::uint64_t>(now) >= kNearTheTop) out.near_top = true;
    const std::uint32_t s = serials.next();
    ++out.handed;
    if (s >= kNearTheTop) out.near_top = true;
    if (!out.near_top) {
      FUZZ_CHECK(out.given.insert(s).second);
      FUZZ_CHECK(!last || s > *last);
    }
    last = s;
  }
  out.left = read_file(path);
  return out;
}

void check_after(const Run& before, const Run& later) {
  if (before.near_top || later.near_top) return;
  for (std::uint32_t s : later.given) FUZZ_CHECK(!before.given.contains(s));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  scratch.clear();
  const auto parts = split_input(std::span(data, size), 2);
  ByteReader control(parts.size() > 1 ? parts[1] : std::span<const std::uint8_t>());
  const std::string path = scratch / MsgidSerials::kFileName;
  write_file(path, parts[0]);

  try {
    { MsgidSerials unused(path); }
    FUZZ_CHECK(read_file(path) == Bytes(parts[0].begin(), parts[0].end()));

    const AllocationPeak peak;
    const Run first = run(path, control);
    FUZZ_CHECK(peak.bytes() <= 3 * parts[0].size() + (1 << 16));
    if (first.handed > 0) FUZZ_CHECK(read_file(path).size() <= 64);
    const Run second = run(path, control);
    check_after(first, second);

    write_file(path, first.left);
    const Run after_kill = run(path, control);
    check_after(first, after_kill);
  } catch (const platform::IoError& e) {
    // A mark far ahead of the clock is refused rather than run further ahead.
    if (std::string_view(e.what()).find("ahead of the clock") != std::string_view::npos) return 0;
    std::fprintf(stderr, "unexpected: %s\n", e.what());
    FUZZ_CHECK(false);
  }
  return 0;
}
