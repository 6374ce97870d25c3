#include "fido/fido_directory.h"

#include <algorithm>
#include <array>
#include <limits>

#include "fido/fido_header.h"
#include "platform/file.h"
#include "platform/io_error.h"

namespace ondrix::exchange {

FidoDirectory::FidoDirectory(std::string posix_dir) : files_(std::move(posix_dir), ".msg") {}

std::vector<std::uint32_t> FidoDirectory::import_numbers() const {
  std::vector<std::uint32_t> numbers = files_.numbers();
  numbers.erase(numbers.begin(), std::lower_bound(numbers.begin(), numbers.end(), 2u));
  return numbers;
}

std::optional<std::uint16_t> FidoDirectory::highwater() const {
  if (!files_.present(1)) return std::nullopt;
  platform::File first(files_.path_of(1), platform::File::Mode::ReadOnly);
  std::array<std::uint8_t, FidoHeader::kSize> header{};
  // A 1.MSG too short to hold the word holds no highwater.
  if (first.read_at(0, header) < FidoHeader::kReplyLink + 2) return std::nullopt;
  return FidoHeader::from_bytes(header).reply_link();
}

std::uint32_t FidoDirectory::next_export_number() const {
  std::uint64_t above = files_.highest().value_or(1);
  if (const auto mark = highwater()) above = std::max<std::uint64_t>(above, *mark);
  if (above >= std::numeric_limits<std::uint32_t>::max())
    throw platform::IoError("no file number is left in " + files_.directory());
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(above + 1, 2));
}

std::uint32_t FidoDirectory::first_free(std::uint64_t from) const {
  for (std::uint64_t next = std::max<std::uint64_t>(from, 2);; ++next) {
    if (next > std::numeric_limits<std::uint32_t>::max())
      throw platform::IoError("no file number is left in " + files_.directory());
    const auto n = static_cast<std::uint32_t>(next);
    if (!files_.present(n) && !files_.other_present(n)) return n;
  }
}

std::uint32_t FidoDirectory::link_new(std::uint64_t from, platform::PendingFile& file,
                                      const std::function<void(std::uint32_t)>& before_link) {
  for (std::uint64_t next = std::max<std::uint64_t>(from, 2);; ++next) {
    // The listing knows every name present at the start in any case (a
    // directory or link of that number holds it too); a file that appeared
    // since is never replaced, as the link does not replace.
    next = first_free(next);
    const auto n = static_cast<std::uint32_t>(next);
    const std::string name = export_name(n);
    before_link(n);
    if (file.link_as(files_.directory() + name)) {
      files_.note_added(n, name);
      return n;
    }
    // Someone else took the number meanwhile.
    files_.note_added(n, name);
  }
}

}  // namespace ondrix::exchange
