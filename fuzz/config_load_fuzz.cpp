// ONDRIX.CFG and ONDRIX.DAT as start-up loads them, and ONDRIX.DAT saved
// back as the editor's Exit does.
//
// Input: the CFG text, the separator, then the DAT bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "config/config_values.h"
#include "config/forum_file.h"
#include "config/forum_lists.h"
#include "fuzz_support.h"
#include "platform/io_error.h"

namespace {

using namespace ondrix;
using namespace ondrix::fuzz;

bool holds_line_end(const std::string& s) { return s.find_first_of("\r\n\x1A") != std::string::npos; }

void check_config(const Scratch& scratch, std::span<const std::uint8_t> text) {
  const std::string path = scratch / "ONDRIX.CFG";
  write_file(path, text);
  const config::ConfigValues read = config::read_config_file(path);
  const config::ConfigValues parsed =
      config::parse_config(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  // Reading the file in chunks keeps only what counts; it must agree with
  // the text taken whole.
  FUZZ_CHECK(read.sysop_name == parsed.sysop_name);
  FUZZ_CHECK(read.zone == parsed.zone);
  FUZZ_CHECK(read.sysop_name.size() <= 255 && !holds_line_end(read.sysop_name));
  FUZZ_CHECK(read.zone.empty() || (read.zone.size() <= 255 && read.zone.back() == ':'));
  FUZZ_CHECK(!holds_line_end(read.zone));
}

void check_forum_file(const Scratch& scratch, std::span<const std::uint8_t> dat) {
  const std::string path = scratch / "ONDRIX.DAT";
  write_file(path, dat);
  config::ForumLists lists;
  const config::LoadResult result = config::load_forum_file(path, lists);
  FUZZ_CHECK(!result.append_failed);
  const std::size_t records = dat.size() / config::ForumRecord::kSize;
  FUZZ_CHECK(lists.count() == records && lists.record_count() == records);
  for (std::size_t i = 1; i <= records; ++i) {
    const auto& r = lists.record(i);
    const auto slice = dat.subspan((i - 1) * config::ForumRecord::kSize, config::ForumRecord::kSize);
    FUZZ_CHECK(std::equal(slice.begin(), slice.end(), r.bytes().begin()));
    FUZZ_CHECK(lists.name(i) == r.area_name());
    FUZZ_CHECK(r.area_name().size() == slice[0]);
  }

  FUZZ_CHECK(std::equal(result.as_read.begin(), result.as_read.end(), dat.begin(), dat.end()));

  // Saved back while it still holds what was read (as SET saves), the file
  // is the whole records byte for byte, and nothing is left beside it.
  const auto guarded = config::save_forum_file(path, lists, result.as_read);
  if (!guarded) std::fprintf(stderr, "save failed: %s\n", guarded.error().message.c_str());
  FUZZ_CHECK(guarded);
  const Bytes saved = read_file(path);
  FUZZ_CHECK(saved.size() == records * config::ForumRecord::kSize);
  FUZZ_CHECK(std::equal(saved.begin(), saved.end(), dat.begin()));
  const auto names = list_dir(scratch.path());
  FUZZ_CHECK(names.size() == 2 && names[0] == "ONDRIX.CFG" && names[1] == "ONDRIX.DAT");

  // A second save from the same reading goes through only when the file
  // still holds those bytes (the first dropped no partial record);
  // otherwise it is refused as changed and the file stays as it is.
  const bool unchanged = saved.size() == dat.size();
  const auto again_guarded = config::save_forum_file(path, lists, result.as_read);
  if (unchanged) FUZZ_CHECK(again_guarded);
  else FUZZ_CHECK(!again_guarded && again_guarded.error().changed_elsewhere);
  FUZZ_CHECK(read_file(path) == saved);

  // The unguarded save writes the same bytes.
  const auto plain = config::save_forum_file(path, lists);
  if (!plain) std::fprintf(stderr, "save failed: %s\n", plain.error().c_str());
  FUZZ_CHECK(plain);
  FUZZ_CHECK(read_file(path) == saved);
  FUZZ_CHECK(list_dir(scratch.path()) == names);

  config::ForumLists again;
  config::load_forum_file(path, again);
  FUZZ_CHECK(again.records() == lists.records() && again.names() == lists.names());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  scratch.clear();
  const auto parts = split_input(std::span(data, size), 2);
  check_config(scratch, parts[0]);
  check_forum_file(scratch, parts.size() > 1 ? parts[1] : std::span<const std::uint8_t>());
  return 0;
}
