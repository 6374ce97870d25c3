#include "exchange/import_run.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

#include "exchange/fido_directory.h"
#include "exchange/fido_header.h"
#include "exchange/forum_run.h"
#include "exchange/header_conversion.h"
#include "exchange/host_base.h"
#include "exchange/message_text.h"
#include "exchange/mbf.h"
#include "platform/dos_path.h"
#include "platform/file.h"
#include "platform/io_error.h"

namespace ondrix::exchange {
namespace {

// Numbers beyond this are no longer whole in an MBF single.
constexpr double kLargestNumber = 16777216.0;
// Nothing the export writes is longer, so a larger file is never one of ours.
constexpr std::uint64_t kLongestOwnBody = 64 * 1024;

// A .MSG file failed while its body was read (the base is not at fault).
class SourceReadError : public platform::IoError {
 public:
  using platform::IoError::IoError;
};

// The body of a .MSG file cut into host-message parts while it is read, so
// that memory stays the same whatever the size of the file.
class BodyParts {
 public:
  BodyParts(const platform::File& file, std::uint64_t size) : file_(file), size_(size) {
    pending_.reserve(2 * kMaxBodyBytes);
    refill();
  }

  // The next part, or nothing once the body is used up. An empty body gives
  // one empty part.
  std::optional<std::span<const std::uint8_t>> next() {
    for (;;) {
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken_));
      taken_ = 0;
      refill();
      if (pending_.empty()) {
        if (given_) return std::nullopt;
        given_ = true;
        return std::span<const std::uint8_t>();
      }
      const std::span<const std::uint8_t> part = split_body(pending_, kMaxBodyBytes).front();
      taken_ = part.size();
      // A later part with nothing but control and SEEN-BY lines is no message.
      if (given_ && !holds_text(part)) continue;
      given_ = true;
      return part;
    }
  }

 private:
  // Keeps more than one part's worth waiting, so a part is cut exactly as it
  // would be with the whole body in view.
  void refill() {
    while (more_ && pending_.size() <= kMaxBodyBytes) {
      const std::size_t old = pending_.size();
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>(2 * kMaxBodyBytes - old, size_ - std::min(size_, offset_)));
      if (want == 0) {
        more_ = false;
        break;
      }
      pending_.resize(old + want);
      std::size_t got = 0;
      try {
        got = file_.read_at(offset_, std::span(pending_).subspan(old, want));
      } catch (const platform::IoError& e) {
        throw SourceReadError(e.what());
      }
      pending_.resize(old + got);
      offset_ += got;
      if (got == 0) more_ = false;
      // The first NUL ends the body; nothing behind it is text.
      auto nul = std::find(pending_.begin() + static_cast<std::ptrdiff_t>(old), pending_.end(), 0);
      if (nul != pending_.end()) {
        pending_.erase(nul, pending_.end());
        more_ = false;
      }
    }
  }

  const platform::File& file_;
  std::uint64_t size_;
  std::uint64_t offset_ = FidoHeader::kSize;
  std::vector<std::uint8_t> pending_;
  std::size_t taken_ = 0;
  bool more_ = true;
  bool given_ = false;
};

// One import into a base that is open and locked.
class ImportRun {
 public:
  ImportRun(const config::ForumRecord& forum, const ExchangeSettings& settings, ForumReport& report, HostBase& base)
      : forum_(forum), settings_(settings), report_(report), base_(base), numbers_(base.base_header()) {}

  void run(const std::string& fido_path) {
    if (!base_.has_index())
      problem(base_.index_problem() + "; messages are stored without index records");

    FidoDirectory dir(fido_path);
    if (!dir.listed()) {
      problem(dir.error());
    } else {
      try {
        import_all(dir);
      } catch (const platform::IoError& e) {
        // The base itself could not be written: no further message goes in.
        problem(e.what());
      }
    }
    try {
      finish_base_header();
    } catch (const platform::IoError& e) {
      problem(e.what());
    }
  }

 private:
  void problem(const std::string& what) { report_.problem(what); }

  void import_all(FidoDirectory& dir) {
    const std::vector<std::uint32_t> numbers = dir.import_numbers();
    std::uint32_t done = 0;
    for (std::uint32_t n : numbers) {
      if (settings_.stopping()) return;
      ++done;
      if (!import_file(dir, n, done, static_cast<std::uint32_t>(numbers.size()), numbers.back()))
        return;
    }
  }

  // False when the forum can take no more messages.
  bool import_file(FidoDirectory& dir, std::uint32_t n, std::uint32_t done, std::uint32_t total,
                   std::uint32_t last) {
    const std::string path = dir.path_of(n);
    std::optional<platform::File> file;
    FidoHeader header;
    std::uint64_t size = 0;
    try {
      file.emplace(path, platform::File::Mode::ReadOnly);
      size = file->size();
      if (size < FidoHeader::kSize) {
        problem(path + " is shorter than its 190-byte header; left as it is");
        return true;
      }
      std::array<std::uint8_t, FidoHeader::kSize> raw{};
      if (file->read_at(0, raw) != raw.size()) {
        problem(path + " could not be read whole; left as it is");
        return true;
      }
      header = FidoHeader::from_bytes(raw);
      if (own_outgoing(*file, header, size)) return true;
    } catch (const platform::IoError& e) {
      problem(std::string(e.what()) + "; left as it is");
      return true;
    }

    if (!numbers_fit()) return false;
    ImportItem item;
    item.from = header.from_name();
    item.to = header.to_name();
    item.subject = header.subject();
    item.host_number = static_cast<std::uint32_t>(std::trunc(next_numbers().high()));
    item.file_number = n;
    item.last_file = last;
    item.done = done;
    item.total = total;
    report_.progress().importing(item);

    const HostHeader built = build_host_header(header);
    try {
      BodyParts parts(*file, size);
      while (auto part = parts.next()) {
        if (!numbers_fit()) return false;
        store(built, *part);
      }
    } catch (const SourceReadError& e) {
      // The .MSG file failed part-way: what is stored stays, the file stays too.
      problem(std::string(e.what()) + "; left as it is");
      return true;
    }
    ++report_.tally().imported;
    file.reset();
    if (forum_.delete_imported()) {
      try {
        platform::remove_file(path);
        dir.note_erased(n);
      } catch (const platform::IoError& e) {
        problem(std::string(e.what()) + "; it will be imported again");
      }
    }
    return true;
  }

  // A file the export wrote that no tosser has taken yet stays where it is.
  static bool own_outgoing(const platform::File& file, const FidoHeader& header, std::uint64_t size) {
    if ((header.attributes() & FidoHeader::kAttrLocal) == 0) return false;
    if (size - FidoHeader::kSize > kLongestOwnBody) return false;
    std::vector<std::uint8_t> body(static_cast<std::size_t>(size - FidoHeader::kSize));
    body.resize(file.read_at(FidoHeader::kSize, body));
    return is_own_outgoing(header, body);
  }

  // The base header after one more message.
  BaseHeader next_numbers() const {
    BaseHeader next = numbers_;
    next.set_high(numbers_.high() + 1);
    next.set_count(numbers_.count() + 1);
    if (numbers_.low() < 0.9) {
      next.set_high(1);
      next.set_low(1);
      next.set_count(1);
    }
    next.blank_text();
    return next;
  }

  bool numbers_fit() {
    const BaseHeader next = next_numbers();
    const double record = std::trunc(next.high()) - std::trunc(next.low());
    if (record < 0) {
      problem("the index record number falls below 0 (low " + whole(next.low()) + ", high " +
              whole(next.high()) + ") in " + base_.message_path() + "; nothing more imported");
      return false;
    }
    // Checked before the MBF single would round the next number back down.
    const bool restart = numbers_.low() < 0.9;
    if (!restart && (numbers_.high() + 1 > kLargestNumber || numbers_.count() + 1 > kLargestNumber)) {
      problem("message numbers run past 16777216 in " + base_.message_path() +
              "; nothing more imported");
      return false;
    }
    return true;
  }

  static std::string whole(double v) { return std::to_string(to_whole(v)); }

  // One host message, written so that a kill at any point leaves every
  // counted message whole: blocks, then index record, then base header.
  void store(const HostHeader& built, std::span<const std::uint8_t> part) {
    const HostText text = convert_import_text(part);
    const BaseHeader next = next_numbers();
    HostHeader header = built;
    header.set_number(next.high());
    header.set_block_count(static_cast<std::uint8_t>(text.text_blocks + 1));
    const std::uint64_t at = base_.append(header, text.bytes);
    if (base_.has_index()) {
      const double record = std::trunc(next.high()) - std::trunc(next.low());
      base_.write_index_record(static_cast<std::uint64_t>(record), at);
    }
    base_.write_base_header(next);
    numbers_ = next;
  }

  void finish_base_header() {
    BaseHeader last = numbers_;
    // Not a no-op: each number goes back through the MBF encoder, so a number
    // the board stored in another form (a zero exponent with stray fraction
    // bytes, say) is written in the one form this program writes.
    last.set_high(last.high());
    last.set_low(last.low());
    last.set_count(last.count());
    last.blank_text();
    base_.write_base_header(last);
  }

  const config::ForumRecord& forum_;
  const ExchangeSettings& settings_;
  ForumReport& report_;
  HostBase& base_;
  BaseHeader numbers_;
};

// Finds the forum's files and opens its base, then runs the import into it.
void import_into(const config::ForumRecord& forum, const ExchangeSettings& settings, ForumReport& report) {
  const std::string dos_message = forum.host_path() + forum.msg_file_name();
  const platform::PathResult message = platform::resolve_path(dos_message);
  const platform::PathResult index = platform::resolve_path(dos_message + ".NDX");
  const platform::PathResult fido = platform::resolve_path(forum.fido_path());
  if (!message) return report.problem(message.error());
  if (!index) return report.problem(index.error());
  if (!fido) return report.problem(fido.error());

  std::optional<HostBase> base;
  try {
    base.emplace(HostBase::open_for_import(*message, *index, settings.lock_wait_ms, [&] {
      report.progress().waiting();
      return !settings.stopping();
    }));
  } catch (const platform::IoError& e) {
    if (settings.stopping()) return;  // gave up waiting to stop: nothing imported
    return report.problem(e.what());
  }
  ImportRun(forum, settings, report, *base).run(*fido);
}

}  // namespace

ForumTally import_forum(const config::ForumRecord& forum, const ExchangeSettings& settings,
                        TransferProgress& progress) {
  return run_forum(TransferKind::Import, forum, progress,
                   [&](ForumReport& report) { import_into(forum, settings, report); });
}

}  // namespace ondrix::exchange
