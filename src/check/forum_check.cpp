/*
 * Builds a report on one forum and one on the board, telling what the next runs would do without
 * doing it. check_forum resolves the three paths, surveys the base, reads the dupe history if it
 * is on, walks the FidoNet directory and looks at the records of killed runs, collecting counts,
 * problems and notes in one ForumCheck. The base comes before the records because the import
 * record is judged against it, and the history before the walk that searches it. An IoError caught
 * in one step becomes a problem, and the later steps still run.
 */
#include "check/forum_check.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "convert/text_conversion.h"
#include "convert/text_scan.h"
#include "fido/fido_directory.h"
#include "fido/fido_header.h"
#include "hostbase/host_base.h"
#include "platform/dos_path.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "runstate/dupe_history.h"
#include "runstate/intent_record.h"
#include "runstate/msgid_serials.h"

namespace ondrix::check {
namespace {

using exchange::BaseSurvey;
using exchange::kHostBlockSize;

// As much of a text as the import reads before it decides what the file is.
constexpr std::uint64_t kHead = 64 * 1024;

// Exactly 1 takes the singular, so 0 reads "0 files".
std::string count_of(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Leaves c.base empty when the survey throws; look_at_records tests for that before it uses the
// base. The checks after the survey are independent of each other, so one base can yield several
// problems.
void look_at_base(ForumCheck& c, const exchange::RunSettings& settings) {
  try {
    c.base = exchange::survey_base(c.message_path, c.index_path, settings.lock_wait_ms,
                                   [&] { return !settings.stopping(); });
  } catch (const platform::IoError& e) {
    c.problems.emplace_back(e.what());
    return;
  }
  const BaseSurvey& s = *c.base;
  if (!s.message_present) {
    c.notes.push_back(c.message_path + " is not there yet; the next IN makes it");
    return;
  }
  // The text is put together from what the tail holds: 2 orphans and a torn message give "2 whole
  // messages never counted and a torn message". With neither, the bytes are still reported, as
  // blocks no message holds.
  if (s.tail_bytes() > 0) {
    std::string what;
    if (s.orphans > 0) what = count_of(s.orphans, "whole message", "whole messages") + " never counted";
    if (s.torn) what += std::string(what.empty() ? "" : " and ") + "a torn message";
    if (what.empty()) what = "blocks no message holds";
    c.problems.push_back(c.message_path + " holds " + std::to_string(s.tail_bytes()) +
                         " bytes behind its last counted message (offset " + std::to_string(s.counted_end) +
                         "): " + what + "; the next IN cuts them off");
  }
  if (s.bytes_behind > 0)
    c.problems.push_back("the index " + c.index_path + " holds " + std::to_string(s.bytes_behind) +
                         " bytes of records behind the count of " + std::to_string(s.records) +
                         "; the next IN cuts them off");
  // A missing index is a mere note while the base counts no records; with records counted, it is
  // the rebuild check below that can report it as a problem.
  if (!s.index_present && s.records == 0)
    c.notes.push_back("the index " + c.index_path + " is not there; the next IN makes it");
  if (s.records_present < s.records && s.records_rebuilt > 0)
    c.problems.push_back(exchange::index_rebuilt_text(c.index_path, s.records_present, s.records, s.records_rebuilt) +
                         " by the next IN");
  // Both counts are unsigned, so this relies on records_right being no more than records_present.
  const std::uint64_t wrong = s.records_present - s.records_right;
  if (wrong > 0)
    c.problems.push_back("the index " + c.index_path + " holds " +
                         count_of(wrong, "record that leads", "records that lead") +
                         " to no header holding its number; the board does not find those messages");
  if (!s.next_block_fits())
    c.problems.push_back("the next message would start at block " + std::to_string(s.next_block()) + " of " +
                         c.message_path + ", past 16777216, which the index cannot hold exactly; nothing more imported");
  const double high = s.base.high(), count = s.base.count();
  // 16777216 is 2^24, the end of the range in which a 32-bit float holds every whole number. A
  // high of 16777215 still passes, as the next number is 16777216 itself; a high of 16777216 is
  // reported. A low under 0.9 turns this check off.
  if (s.base.low() >= 0.9 && (high + 1 > 16777216.0 || count + 1 > 16777216.0))
    c.problems.push_back("message numbers run past 16777216 in " + c.message_path + "; nothing more imported");
}

// `history` is null when the dupe check is off or its file could not be read; no file is then
// counted as a dupe. Every file the walk takes adds to waiting and to exactly one of left,
// own_outgoing, refused, dupes and to_import; private_mail is a part of left, not a further group.
void look_at_directory(ForumCheck& c, const config::ForumRecord& forum, const exchange::RunSettings& settings,
                       const std::vector<std::uint64_t>* history) {
  exchange::FidoDirectory dir(c.fido_path);
  c.listed = bool(dir.listed());
  if (!c.listed) {
    c.problems.push_back(dir.listed().error());
    return;
  }
  // The walk below goes on after this problem, so the counts still show what is waiting.
  if (forum.delete_imported() && !platform::can_change_directory(dir.path()))
    c.problems.push_back("cannot erase files in " + dir.path() + ", which DeleteImported asks for; nothing imported");
  for (std::uint32_t n : dir.other_numbers()) {
    ++c.special;
    c.problems.push_back(dir.path_of_other(n) + " is no regular file; left alone");
  }
  // One try covers both values: when highwater() throws, next_export stays empty too. Imports do
  // not depend on either, so the walk follows all the same.
  try {
    c.highwater = dir.highwater();
    c.next_export = dir.next_export_number();
  } catch (const platform::IoError& e) {
    c.problems.push_back(std::string(e.what()) + "; nothing exported");
  }

  // A file counted to import enters the run's identities at once, so a
  // second with the same identity is a dupe, as in the run.
  std::unordered_set<std::uint64_t> seen;
  if (history != nullptr) seen.insert(history->begin(), history->end());
  const std::string own = exchange::own_address(forum, settings);
  std::vector<std::uint8_t> start;
  // Taken once, ahead of the walk. On reaching this number the loop ends without asking for the
  // one after it. The walk starts at 2 because 1.MSG holds the highwater mark.
  const std::uint32_t last = dir.import_last();
  for (auto n = dir.next_import(2); n; n = *n == last ? std::nullopt : dir.next_import(*n + 1)) {
    if (!c.first_number) c.first_number = *n;
    c.last_number = *n;
    ++c.waiting;
    const std::string path = dir.path_of(*n);
    try {
      platform::WriterCheck writer = platform::WriterCheck::Unknown;
      platform::FileStamp stamp;
      const platform::File file = platform::File::open_regular_leased(path, writer, stamp);
      // Only a file known to be in the middle of writing is passed over; with Unknown the check
      // goes on and reads it.
      if (writer == platform::WriterCheck::Writing) {
        ++c.left;
        continue;
      }
      if (stamp.size < exchange::FidoHeader::kSize) {
        ++c.refused;
        c.problems.push_back(path + " is shorter than its 190-byte header; left as it is");
        continue;
      }
      // The buffer takes the whole file up to the header plus 64 KiB, 190 + 65536 = 65726 bytes; a
      // file of 1000 bytes gets 1000, of which 810 are text.
      start.resize(static_cast<std::size_t>(std::min<std::uint64_t>(stamp.size, exchange::FidoHeader::kSize + kHead)));
      // Cut to what was really read, since the file may have shrunk after its size was taken.
      // Without this, bytes left by the previous file could pass for text of this one.
      start.resize(file.read_at(0, start));
      // The fixed-size span taken below needs a full header in the buffer; with fewer bytes,
      // first<kSize>() would be undefined behaviour.
      if (start.size() < exchange::FidoHeader::kSize) {
        ++c.refused;
        c.problems.push_back(path + " could not be read whole; left as it is");
        continue;
      }
      const auto header = exchange::FidoHeader::from_bytes(std::span(start).first<exchange::FidoHeader::kSize>());
      const auto head = exchange::body_before_nul(std::span(start).subspan(exchange::FidoHeader::kSize));
      const exchange::TextFacts facts = exchange::gather_text_facts(header, head, own, history != nullptr);
      // `break` leaves just the switch and goes on to the dupe check, while `continue` moves to
      // the next file. OwnOutgoing is kept out of left, and private mail is the one class that
      // also gets a note.
      switch (exchange::classify_message(header, facts)) {
        case exchange::MessageClass::Import:
          break;
        case exchange::MessageClass::OwnOutgoing:
          ++c.own_outgoing;
          continue;
        case exchange::MessageClass::Private:
          ++c.private_mail;
          ++c.left;
          c.notes.push_back(path + " is private mail; left as it is");
          continue;
        case exchange::MessageClass::Outgoing:
        case exchange::MessageClass::OwnReturned:
          ++c.left;
          continue;
      }
      // insert() tests and records in one step: its second is false when the identity came from
      // the history or from an earlier file of this walk.
      if (history != nullptr && !seen.insert(facts.identity).second) {
        ++c.dupes;
        continue;
      }
      ++c.to_import;
    } catch (const platform::NotRegularFile& e) {
      ++c.refused;
      c.problems.push_back(std::string(e.what()) + "; left alone");
    } catch (const platform::IoError& e) {
      ++c.refused;
      c.problems.push_back(std::string(e.what()) + "; left as it is");
    }
  }
}

// Needs look_at_base to have run. The two records have a try each, so a failure with the import
// record does not keep the export record from being looked at.
void look_at_records(ForumCheck& c, const exchange::RunSettings& settings) {
  const exchange::IntentFile in(c.message_path + ".ONDRIX-IN", exchange::largest_import_intent(settings.batch_files));
  const exchange::IntentFile out(c.message_path + ".ONDRIX-OUT", exchange::kLargestExportIntent);
  try {
    const std::vector<std::uint8_t> left = in.read_left();
    // An empty result means no run was killed here. The flag is set before decoding, so it stays
    // true for a record that turns out not to be whole.
    c.import_record = !left.empty();
    if (c.import_record) {
      const auto intent = exchange::ImportIntent::decode(left);
      std::string plan;
      if (!intent) {
        plan = "it holds no whole record, never acted on; the next IN empties it";
      } else {
        // A batch is taken as counted when the base's high number reaches the batch's last and the
        // header at its first offset bears its first number. For a batch of 101 to 103, a high of
        // 100 means not counted; a high of 103 with 101 in that header means counted. The high
        // number alone would not show that these messages are the ones stored there.
        bool committed = false;
        if (c.base && c.base->message_present &&
            c.base->base.high() >= static_cast<double>(intent->last_number)) {
          const platform::File message(c.message_path, platform::File::Mode::ReadOnly);
          std::array<std::uint8_t, kHostBlockSize> raw{};
          // A short read settles it as not counted, and the && keeps a partly filled block from
          // being decoded.
          committed = message.read_at(intent->first_offset, raw) == raw.size() &&
                      exchange::HostHeader::from_bytes(raw).number() == static_cast<double>(intent->first_number);
        }
        const std::string files = count_of(intent->files.size(), "file", "files");
        plan = committed ? "its batch of " + files + " is counted in the base; the next IN erases those still there"
                         : "its batch of " + files + " was never counted; the next IN cuts it off and imports them again";
      }
      c.problems.push_back("a killed IN left " + in.path() + ": " + plan);
    }
  } catch (const platform::IoError& e) {
    c.problems.emplace_back(e.what());
  }
  try {
    const std::vector<std::uint8_t> left = out.read_left();
    c.export_record = !left.empty();
    if (c.export_record) {
      const std::vector<exchange::ExportedFile> entries = exchange::decode_export_intent(left);
      c.problems.push_back("a killed OUT left " + out.path() + ": " +
                           count_of(entries.size(), "message", "messages") +
                           " written as .msg files or about to be; the next OUT clears the flags of those "
                           "whose files are there, and exports the others again");
    }
  } catch (const platform::IoError& e) {
    c.problems.emplace_back(e.what());
  }
}

}  // namespace

// When a path does not resolve, the report comes back with the area and that one problem; its
// paths stay empty and nothing is opened.
ForumCheck check_forum(const config::ForumRecord& forum, const exchange::RunSettings& settings) {
  ForumCheck c;
  c.area = forum.area_name();
  const std::string dos_message = forum.host_path() + forum.msg_file_name();
  const platform::PathResult message = platform::resolve_path(dos_message);
  const platform::PathResult index = platform::resolve_path(dos_message + ".NDX");
  const platform::PathResult fido = platform::resolve_path(forum.fido_path());
  // The first path that does not resolve, as a run reports it: the others
  // mostly fail for the same reason.
  for (const platform::PathResult* found : {&message, &index, &fido}) {
    if (*found) continue;
    c.problems.push_back(found->error());
    return c;
  }
  c.message_path = *message;
  c.index_path = *index;
  c.fido_path = *fido;

  look_at_base(c, settings);
  std::optional<exchange::DupeHistory::Inspection> history;
  if (settings.dupes) {
    // Set ahead of the inspection, so the bound is reported even when the history cannot be read.
    c.history_bound = settings.dupe_history;
    try {
      history = exchange::DupeHistory::inspect(settings.state_dir, forum.area_name(), settings.dupe_history);
      c.history_identities = history->identities;
      c.history_records = history->records;
      c.history_path = history->path;
    } catch (const platform::IoError& e) {
      c.problems.push_back(std::string(e.what()) + "; messages are imported without a dupe check");
    }
  }
  // The pointer leads into the local `history`, which outlives the call.
  look_at_directory(c, forum, settings, history ? &history->newest : nullptr);
  look_at_records(c, settings);
  return c;
}

// Problems from the settings come first, followed by those of the serial files. A serial problem
// counts only with msgid on, but the notes on missing marks are given either way.
BoardCheck check_board(const exchange::RunSettings& settings, const std::vector<std::string>& stray_sections,
                       std::time_t now) {
  BoardCheck b;
  b.problems = stray_sections;
  b.serial_path = settings.state_dir + "/" + exchange::MsgidSerials::kFileName;
  try {
    const auto serials = exchange::MsgidSerials::inspect(b.serial_path, now);
    b.serials_present = serials.present;
    b.copy_present = serials.copy_present;
    b.mark = serials.mark;
    b.copy_mark = serials.copy_mark;
    b.serial_start = serials.start;
    // Both sides are made signed before subtracting, so a start behind the clock comes out
    // negative: 1000 against 1600 gives -600 and not a huge unsigned number.
    b.serial_lead = static_cast<std::int64_t>(serials.start) - static_cast<std::int64_t>(now);
    if (settings.msgid && !serials.problem.empty()) b.problems.push_back(serials.problem);
    if (serials.present && !serials.mark)
      b.notes.push_back(b.serial_path + " holds no serial mark; the runs go by the other file and the clock");
    if (serials.copy_present && !serials.copy_mark)
      b.notes.push_back(b.serial_path + exchange::MsgidSerials::kCopySuffix +
                        " holds no serial mark; the runs go by the other file and the clock");
  } catch (const platform::IoError& e) {
    b.problems.emplace_back(e.what());
  }
  return b;
}

}  // namespace ondrix::check
