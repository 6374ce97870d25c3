/*
 * Exports the flagged messages of one forum's host message file as numbered files in its FidoNet
 * directory. run() opens and locks the base, lists the directory and settles the first number to
 * use; scan() then steps from header to header and passes each flagged message to export_one().
 * There the new file is written first and the flag cleared second, so a run cut off between the
 * two can export a message twice but does not lose it. Problems go into the report instead of
 * reaching the caller as IoError.
 */
#include "exchange/export_run.h"

#include <array>
#include <optional>
#include <vector>

#include "exchange/fido_directory.h"
#include "exchange/forum_run.h"
#include "exchange/header_conversion.h"
#include "exchange/host_base.h"
#include "exchange/mbf.h"
#include "exchange/message_text.h"
#include "exchange/text_fields.h"
#include "platform/ascii.h"
#include "platform/dos_path.h"
#include "platform/io_error.h"

namespace ondrix::exchange {
namespace {

// For the progress display only; the exported header is built from the untouched host header.
std::string shown_field(std::span<const std::uint8_t> field) {
  return platform::ascii::proper_case(field_to_string(field));
}

class ExportRun {
 public:
  ExportRun(const config::ForumRecord& forum, const ExchangeSettings& settings, ForumReport& report)
      : forum_(forum), settings_(settings), report_(report) {}

  void run() {
    const platform::PathResult message =
        platform::resolve_path(forum_.host_path() + forum_.msg_file_name());
    const platform::PathResult fido = platform::resolve_path(forum_.fido_path());
    if (!message) return problem(message.error());
    if (!fido) return problem(fido.error());

    std::optional<HostBase> base;
    try {
      // The callback runs while another run holds the base; returning false ends the wait, and
      // open_for_export() then throws.
      base.emplace(HostBase::open_for_export(*message, settings_.lock_wait_ms, [this] {
        report_.progress().waiting();
        return !settings_.stopping();
      }));
    } catch (const platform::IoError& e) {
      if (settings_.stopping()) return;  // gave up waiting to stop: nothing exported
      return problem(e.what());
    }
    const double high = base->base_header().high();
    // Without any message number there is nothing to export, and leaving here keeps an unusable
    // directory from being reported for an empty base.
    if (high <= 0) return;

    FidoDirectory dir(*fido);
    if (!dir.listed()) return problem(dir.error() + "; nothing exported");
    try {
      next_number_ = dir.next_export_number();
    } catch (const platform::IoError& e) {
      // With the highwater in 1.MSG unknown, a new file could get a number at or below it, so
      // nothing is written.
      return problem(std::string(e.what()) + "; nothing exported");
    }
    try {
      scan(*base, dir);
    } catch (const platform::IoError& e) {
      problem(e.what());
    }
  }

 private:
  void problem(const std::string& what) { report_.problem(what); }

  void scan(HostBase& base, FidoDirectory& dir) {
    const BaseHeader& top = base.base_header();
    ExportItem item;
    item.high_number = to_whole(top.high());
    item.progress_total = static_cast<std::uint32_t>(std::max<std::int32_t>(to_whole(top.count()), 1));
    const std::int64_t low = to_whole(top.low());
    const std::uint64_t size = base.size();

    std::array<std::uint8_t, kHostBlockSize> raw{};
    // Block 0 is the base header; the messages start right behind it.
    for (std::uint64_t pos = kHostBlockSize; pos < size;) {
      if (settings_.stopping()) return;
      if (base.read_at(pos, raw) != raw.size()) {
        problem(base.message_path() + " ends in a partial block at offset " + std::to_string(pos));
        return;
      }
      const HostHeader header = HostHeader::from_bytes(raw);
      ++item.headers_read;
      // Counted up from the base's low number, not read from the message: with low 10 the third
      // header shows as 12.
      item.shown_number = low + item.headers_read - 1;
      item.from = shown_field(header.from());
      item.to = shown_field(header.to());
      item.subject = shown_field(header.subject());
      report_.progress().scanning(item);

      // One header block plus the text blocks: a message at 128 with 3 text blocks ends at 128 +
      // 128 + 384 = 640, where the next header starts.
      const std::uint64_t end = pos + kHostBlockSize + header.text_blocks() * kHostBlockSize;
      if (end > size) {
        problem("the message at offset " + std::to_string(pos) + " of " + base.message_path() +
                " runs past the end of the file; the scan stops there" +
                (header.flagged_for_export() ? " and it is not exported" : ""));
        return;
      }
      if (header.flagged_for_export() && !export_one(base, dir, pos, header)) return;
      pos = end;
    }
  }

  // False when the host file can no longer be written.
  bool export_one(HostBase& base, FidoDirectory& dir, std::uint64_t pos, HostHeader header) {
    text_.resize(header.text_blocks() * kHostBlockSize);
    if (base.read_at(pos + kHostBlockSize, text_) != text_.size())
      throw platform::IoError("cannot read the whole text of the message at offset " +
                              std::to_string(pos) + " of " + base.message_path());
    const FidoHeader fido = build_fido_header(header, forum_, settings_.config.sysop_name);
    out_.assign(fido.bytes().begin(), fido.bytes().end());
    const std::vector<std::uint8_t> text = export_text(text_);
    out_.insert(out_.end(), text.begin(), text.end());
    const std::string trailer = export_trailer(forum_.origin_line(), settings_.config.zone,
                                               forum_.orig_net(), forum_.orig_node());
    out_.insert(out_.end(), trailer.begin(), trailer.end());

    std::uint32_t written = 0;
    try {
      written = dir.write_new(next_number_, out_);
    } catch (const platform::IoError& e) {
      // Only this message is skipped: its flag stays set for a later run, and next_number_ is
      // unchanged for the next message.
      problem(std::string(e.what()) + "; the message keeps its export flag");
      return true;
    }
    // write_new() may have passed over taken numbers: asked for 7 and given 8, the next try starts
    // at 9. The sum is 64 bits wide so that the highest 32-bit number does not wrap to 0.
    next_number_ = std::uint64_t{written} + 1;
    report_.progress().exporting(written);
    // Only now that the file is whole and closed may the flag go.
    header.set_export_flag(' ');
    // Counted before the flag is rewritten, because the file exists even if that fails.
    ++report_.tally().exported;
    try {
      base.rewrite_header(pos, header);
    } catch (const platform::IoError& e) {
      problem(std::string(e.what()) + "; " + FidoDirectory::export_name(written) +
              " was written but the message keeps its export flag");
      // Ends the scan, since every further message could also be written out yet keep its flag,
      // and the next run would export them all again.
      return false;
    }
    return true;
  }

  const config::ForumRecord& forum_;
  const ExchangeSettings& settings_;
  ForumReport& report_;
  std::uint64_t next_number_ = 2;
  // Both buffers are refilled for each message and kept as members so that their memory is reused.
  std::vector<std::uint8_t> text_;
  std::vector<std::uint8_t> out_;
};

}  // namespace

ForumTally export_forum(const config::ForumRecord& forum, const ExchangeSettings& settings,
                        TransferProgress& progress) {
  // Each call builds a new ExportRun, so no file number carries over from one forum to the next.
  return run_forum(TransferKind::Export, forum, progress,
                   [&](ForumReport& report) { ExportRun(forum, settings, report).run(); });
}

}  // namespace ondrix::exchange
