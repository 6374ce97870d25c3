#include "runs/export_run.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <array>
#include <ctime>
#include <optional>
#include <vector>

#include "runstate/dupe_history.h"
#include "runs/export_file_writer.h"
#include "runs/export_flags.h"
#include "runs/fifo.h"
#include "fido/fido_directory.h"
#include "runs/forum_pass.h"
#include "runs/held_progress.h"
#include "hostbase/forward_reader.h"
#include "convert/header_conversion.h"
#include "hostbase/host_base.h"
#include "runstate/intent_record.h"
#include "fido/kludges.h"
#include "hostbase/mbf.h"
#include "convert/text_conversion.h"
#include "runstate/msgid_serials.h"
#include "fido/fixed_fields.h"
#include "platform/ascii.h"
#include "platform/dos_path.h"
#include "platform/io_error.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "fido/message_identity.h"

namespace ondrix::exchange {
namespace {

std::string shown_field(std::span<const std::uint8_t> field) {
  return platform::ascii::proper_case(field_to_string(field));
}

// The scan reads the host file this much at a time: many messages a read.
constexpr std::size_t kScanWindow = 256 * 1024;
// Of the headers the scan passes, one in this many is shown.
constexpr std::uint32_t kShownEvery = 256;

// The files a forum's writer holds unnamed at most before it flushes the
// record itself, and a group of forums too: each is an open file. A forum
// big enough for a flush of its own goes on alone (nothing else in flight
// holds files) and holds twice as many, each hold costing the pass's
// thread a flush of the record: 20,000 files in one forum took 623 ms
// held 256 at a time and 540 ms held 512 (medians of 9, interleaved, on
// /dev/vda).
constexpr std::size_t kMostHeld = 256;
constexpr std::size_t kMostHeldAlone = 2 * kMostHeld;

// The export's own steps of a forum's pass: flags a killed run left, then
// the flagged messages written as new files, their flags cleared a batch at
// a time once a flush of their own has put the files on the disk.
class ExportSteps final : public ForumSteps {
 public:
  explicit ExportSteps(ForumPass& pass)
      : pass_(pass), forum_(pass.forum()), settings_(pass.settings()), report_(pass.report()), flags_(pass) {
    const auto it = settings_.forum_address.find(forum_.area_name());
    // A forum with its own address signs with it; SEEN-BY names its (boss) node.
    if (it != settings_.forum_address.end()) {
      trailer_ = export_trailer_for(forum_.origin_line(), it->second.to_string(), it->second.net, it->second.node);
    } else {
      trailer_ = export_trailer(forum_.origin_line(), settings_.config.zone, forum_.orig_net(), forum_.orig_node());
    }
  }

  HostBase open_base(const ForumFiles& files, int wait_ms, const HostBase::KeepWaiting& keep_waiting) override {
    return HostBase::open_for_export(files.message, wait_ms, keep_waiting);
  }
  void finish_left(ForumPass& pass) override { finish_left_batch(pass.base()); }
  std::string when_left_fails() const override { return "; nothing exported"; }

  void work(ForumPass& pass) override {
    if (pass.base().base_header().high() > 0) export_all(pass.base());
  }

  bool commit(ForumPass&) override {
    if (writing_) {
      try {
        if (writer_) {
          take_written(true);
          writer_->name_held(false);
          take_written(false);
        }
        flags_.finish_all();
      } catch (const platform::IoError& e) {
        end_failed(e);
      }
      writer_.reset();
      writing_ = false;
    }
    return flags_.clean();
  }

  // Files made and flags whose files are written that wait for a flush
  // none has started: the forum may wait for a flush of many forums.
  std::size_t waiting() const { return writing_ ? unnamed() + flags_.waiting() : 0; }
  std::size_t unnamed() const { return writing_ && writer_ ? writer_->unnamed() : 0; }
  std::size_t unmade() { return writing_ && writer_ ? writer_->unmade() : 0; }
  void wait_made() {
    if (writing_ && writer_) writer_->wait_made();
  }
  // Its messages are handed to the writer: the spare buffers go while the
  // forum waits, and the files are made meanwhile.
  void release_buffers() {
    if (writer_) writer_->release_buffers();
    // Nor is another file built: its parts go too.
    for (std::string* part : {&trailer_, &kludges_, &fixed_kludges_, &msgid_value_, &msgid_address_})
      std::string().swap(*part);
  }
  // The identities of the messages whose files are not named yet go into
  // the history now, so that it can go while the forum waits: a MSGID kept
  // for a file that is then never named never went out, and costs nothing.
  void keep_identities_early() {
    if (!history()) return;
    std::vector<std::uint64_t> ids;
    for (std::string& msgid : waiting_msgids_) {
      if (!msgid.empty()) ids.push_back(msgid_identity(msgid));
      msgid.clear();
    }
    // One write for the forum's few, where one at a time would map the file.
    try {
      history()->add_all(ids);
    } catch (const platform::IoError& e) {
      problem(std::string(e.what()) + kNoFurtherHistory);
      history().reset();
    }
  }
  // The steps of a group's end come in pairs: the first touches nothing but
  // the forum's own files, so the forums of a group may take it side by
  // side on the pool's threads (not the records' making: they share the
  // bases' directory, whose lock they would spin on); the second, on the
  // pass's thread, reports what it did and what it threw.

  // Every file made and on record, before the pass flushes the records.
  void make_all_files() {
    if (!writing_ || !writer_) return;
    off_thread([this] {
      for (ExportFileWriter::Outcome& done : writer_->take_outcomes(true)) written_.push_back(std::move(done));
    });
  }
  void make_all() {
    if (!writing_ || !writer_) return;
    try {
      rethrow_off_thread();
      take_written(true, false);
    } catch (const platform::IoError& e) {
      end_failed(e);
    }
  }
  // The pass flushed the records of its forums (or failed to, with
  // `failure`): the files held are named.
  void name_files(const std::string& failure) {
    if (!writing_ || !writer_) return;
    off_thread([this, ok = failure.empty()] {
      writer_->name_held(ok);
      for (ExportFileWriter::Outcome& done : writer_->take_outcomes(false)) written_.push_back(std::move(done));
      keep_identities_of_named();
    });
  }
  void name_after_pass_flush() {
    if (!writing_ || !writer_) return;
    for (const std::string& failed : history_problems_) problem(failed);
    history_problems_.clear();
    try {
      rethrow_off_thread();
      take_written(true, false);
      // Every file named: the writer and its buffers go while the flags wait.
      if (writer_ && writer_->unnamed() == 0) writer_.reset();
    } catch (const platform::IoError& e) {
      end_failed(e);
    }
  }
  // The forum goes on alone: its holds grow.
  void hold_more() {
    if (writer_) writer_->hold_up_to(std::min(kMostHeldAlone, settings_.batch_files));
  }
  void flushed_by_pass(std::string failure) { flags_.flushed_by_pass(std::move(failure)); }
  // The flags of a forum whose files the pass has flushed, cleared for the
  // pass to flush them.
  void clear_flag_bytes() {
    if (!writing_) return;
    off_thread([this] { flags_.clear_all(); });
  }
  void clear_flags() {
    if (!writing_) return;
    try {
      rethrow_off_thread();
    } catch (const platform::IoError& e) {
      end_failed(e);
    }
  }
  void base_flushed_by_pass(std::string failure) { flags_.base_flushed_by_pass(std::move(failure)); }
  void leave_record_to_pass() { flags_.leave_record_to_pass(); }

 private:
  void problem(const std::string& what) { report_.problem(what); }

  // The identities of the files just named, in one write to the history,
  // which is opened and let go here; what goes wrong is told later, on the
  // pass's thread.
  void keep_identities_of_named() {
    if (!wants_history()) return;
    std::vector<std::uint64_t> ids;
    auto msgid = waiting_msgids_.begin();
    for (auto done = written_.begin(); done != written_.end() && msgid != waiting_msgids_.end(); ++done, ++msgid) {
      if (done->file_number != 0 && !msgid->empty()) ids.push_back(msgid_identity(*msgid));
      msgid->clear();  // not kept again
    }
    if (ids.empty()) return;
    if (std::string failed = pass_.open_history_unreported(); !failed.empty())
      history_problems_.push_back(failed + kWithoutHistory);
    if (!history()) return;
    try {
      history()->add_all(ids);
    } catch (const platform::IoError& e) {
      history_problems_.push_back(std::string(e.what()) + kNoFurtherHistory);
    }
    if (std::string failed = pass_.end_history_unreported(); !failed.empty()) history_problems_.push_back(failed);
  }

  void off_thread(const std::function<void()>& step) {
    try {
      step();
    } catch (...) {
      off_failure_ = std::current_exception();
    }
  }
  void rethrow_off_thread() {
    if (off_failure_) std::rethrow_exception(std::exchange(off_failure_, nullptr));
  }

  void export_all(HostBase& base) {
    try {
      scan(base);
      // A forum of a batch or more names its batches and goes on alone; a
      // smaller one's files are made while the next forums are read, and
      // wait, on record, for the pass's flush of many forums. (Waiting for
      // them here left the writer's threads to sleep and be woken forum by
      // forum.)
      if (writer_) take_written(writer_->unnamed() >= writer_->most_held());
    } catch (const platform::IoError& e) {
      end_failed(e);
    }
  }

  // At the first flagged message: the directory listed, the history and the
  // writer ready. A base with nothing flagged needs none of them. False
  // when nothing can be exported.
  bool start_writing() {
    if (writer_) return true;
    FidoDirectory& dir = pass_.dir();
    if (!dir.listed()) {
      problem(dir.listed().error() + "; nothing exported");
      return false;
    }
    try {
      next_number_ = dir.next_export_number();
    } catch (const platform::IoError& e) {
      problem(std::string(e.what()) + "; nothing exported");
      return false;
    }
    // The record's name goes on the disk with its first entries: by the
    // pass's one flush for many forums, or by the writer's own.
    if (settings_.sync_to_disk) pass_.record().leave_name_flush_to_caller();
    writer_.emplace(dir, pass_.record(), next_number_, pass_.pool(), kWriteThreads,
                    std::min(kMostHeld, settings_.batch_files), settings_.sync_to_disk);
    writing_ = true;
    return true;
  }

  // What was written is reported; its flags wait for the next run, which
  // finds the files on record. A flush under way still ends before the run.
  void end_failed(const platform::IoError& e) {
    problem(e.what());
    if (!writing_) return;  // it could not start
    try {
      if (writer_) take_written(true, false);
      flags_.finish_flush();
    } catch (const platform::IoError& more) {
      problem(more.what());
    }
    if (const std::size_t left = unnamed(); left > 0)
      problem(std::to_string(left) + " messages made were not named and keep their export flags");
    writer_.reset();
    writing_ = false;
  }

  // Messages the last run linked as files but whose flags it did not clear:
  // the files are there, so only the flags are left to do.
  void finish_left_batch(HostBase& base) {
    bool cleared = false;
    for (const ExportedFile& f : decode_export_intent(pass_.record().read_left())) {
      FidoDirectory& dir = pass_.dir();
      std::array<std::uint8_t, kHostBlockSize> raw{};
      if (base.read_at(f.host_offset, raw) != raw.size()) continue;
      const HostHeader header = HostHeader::from_bytes(raw);
      if (!header.flagged_for_export() ||
          !std::equal(f.host_number.begin(), f.host_number.end(), raw.begin() + HostHeader::kNumber))
        continue;
      const auto there = platform::stamp_of(dir.path() + FidoDirectory::export_name(f.file_number));
      if (!there || there->device != f.stamp.device || there->inode != f.stamp.inode || there->size != f.stamp.size)
        continue;
      if (!cleared && settings_.sync_to_disk) platform::flush_new_files(dir.path());
      base.clear_export_flag(f.host_offset);
      cleared = true;
    }
    if (cleared && settings_.sync_to_disk) base.sync();
    pass_.record().clear();
  }

  void scan(HostBase& base) {
    const BaseHeader& top = base.base_header();
    ExportItem item;
    item.high_number = to_whole(top.high());
    item.progress_total = static_cast<std::uint32_t>(std::max<std::int32_t>(to_whole(top.count()), 1));
    const std::int64_t low = to_whole(top.low());
    const std::uint64_t size = base.size();
    const auto show = [&](const HostHeader& header) {
      item.shown_number = low + item.headers_read - 1;
      item.from = shown_field(header.from());
      item.to = shown_field(header.to());
      item.subject = shown_field(header.subject());
      report_.progress().scanning(item);
    };

    // Nothing but this run writes the base while it is locked for export, and
    // the flags it clears lie behind the scan.
    // A small base is read whole at once, into no more room than it needs.
    ForwardReader reader([&base](std::uint64_t at, std::span<std::uint8_t> out) { return base.read_at(at, out); },
                         static_cast<std::size_t>(std::min<std::uint64_t>(kScanWindow, size)));
    for (std::uint64_t pos = kHostBlockSize; pos < size;) {
      if (settings_.stopping()) return;  // the files linked so far still get their flags cleared
      const std::span<const std::uint8_t> raw = reader.at(pos, kHostBlockSize);
      if (raw.size() != kHostBlockSize) {
        problem(base.message_path() + " ends in a partial block at offset " + std::to_string(pos));
        return;
      }
      const HostHeader header = HostHeader::from_bytes(raw.first<kHostBlockSize>());
      ++item.headers_read;
      const std::uint64_t end = pos + kHostBlockSize + header.text_blocks() * kHostBlockSize;
      // Every header a message goes out of, the last and one in kShownEvery:
      // the screen shows no more, and the names of every header cost more
      // than reading it.
      if (header.flagged_for_export() || end >= size || item.headers_read % kShownEvery == 1) show(header);
      if (end > size) {
        problem("the message at offset " + std::to_string(pos) + " of " + base.message_path() +
                " runs past the end of the file; the scan stops there" +
                (header.flagged_for_export() ? " and it is not exported" : ""));
        return;
      }
      if (header.flagged_for_export()) {
        if (!export_one(base, pos, header, reader)) return;
      }
      pos = end;
    }
  }

  // The one place where a message's .MSG bytes are built.
  void build_file(const HostHeader& header, std::vector<std::uint8_t>& out) {
    const FidoHeader fido = build_fido_header(header, forum_, settings_.config.sysop_name);
    out.assign(fido.bytes().begin(), fido.bytes().end());
    const std::string& kludges = export_kludges();
    out.insert(out.end(), kludges.begin(), kludges.end());
    append_export_text(text_, out);
    out.insert(out.end(), trailer_.begin(), trailer_.end());
  }

  // MSGID, CHRS, TZUTC as the settings ask, each ended by CR. Only the
  // MSGID changes from one message to the next.
  const std::string& export_kludges() {
    kludges_.clear();
    if (settings_.msgid && settings_.serials) {
      if (msgid_address_.empty()) msgid_address_ = msgid_address(forum_, settings_).to_string();
      append_msgid_kludge(kludges_, msgid_address_, settings_.serials->next());
      msgid_value_.assign(kludges_, 8, kludges_.size() - 9);  // between "\x01MSGID: " and the CR
    }
    if (!fixed_ready_) {
      if (settings_.chrs) fixed_kludges_ += chrs_kludge();
      if (settings_.tzutc) fixed_kludges_ += tzutc_kludge(local_utc_offset(std::time(nullptr)));
      fixed_ready_ = true;
    }
    kludges_ += fixed_kludges_;
    return kludges_;
  }

  // False when no more files can be written.
  bool export_one(HostBase& base, std::uint64_t pos, const HostHeader& header,
                  ForwardReader& reader) {
    if (!start_writing()) return false;
    const std::size_t text_size = header.text_blocks() * kHostBlockSize;
    text_ = reader.at(pos + kHostBlockSize, text_size);
    if (text_.size() != text_size)
      throw platform::IoError("cannot read the whole text of the message at offset " +
                              std::to_string(pos) + " of " + base.message_path());
    ExportFileWriter::Message message;
    message.bytes = writer_->buffer();
    build_file(header, message.bytes);
    message.host_offset = pos;
    std::copy_n(header.bytes().begin() + HostHeader::kNumber, 4, message.host_number.begin());
    waiting_msgids_.push_back(msgid_value_);
    writer_->write(std::move(message));
    take_written(false);
    return true;
  }

  // Takes in the files the writer has named (all of them with `wait_all`):
  // their flags join the batch, which goes to a flush once it is full
  // (not with `hand_over_full` false: the run is failing).
  void take_written(bool wait_all, bool hand_over_full = true) {
    for (ExportFileWriter::Outcome& done : writer_->take_outcomes(wait_all)) written_.push_back(std::move(done));
    // One at a time: a flush that fails leaves the rest for the caller's next call.
    while (!written_.empty()) {
      const ExportFileWriter::Outcome done = std::move(written_.front());
      written_.pop_front();
      const std::string msgid = std::move(waiting_msgids_.front());
      waiting_msgids_.pop_front();
      if (done.file_number == 0) {
        problem(done.error + "; the message keeps its export flag");
        continue;
      }
      flags_.add(done.host_offset);
      report_.progress().exporting(done.file_number);
      keep_identity(msgid);
      if (hand_over_full) flags_.hand_over_if_full();
    }
  }

  // Our posts enter the history by their MSGID, to be known when they
  // return: opened at the first file named (a forum whose files wait for
  // the pass's flushes has them kept beside the other forums').
  bool wants_history() const { return settings_.dupes && settings_.msgid; }
  static constexpr const char* kWithoutHistory = "; exported messages are not kept in the dupe history";
  static constexpr const char* kNoFurtherHistory = "; further exported messages are not kept in the dupe history";

  void keep_identity(const std::string& msgid) {
    if (!wants_history() || msgid.empty()) return;
    pass_.open_history(kWithoutHistory);
    if (!history()) return;
    try {
      history()->add(msgid_identity(msgid));
    } catch (const platform::IoError& e) {
      problem(std::string(e.what()) + kNoFurtherHistory);
      history().reset();
    }
  }

  std::optional<DupeHistory>& history() { return pass_.history(); }

  ForumPass& pass_;
  const config::ForumRecord& forum_;
  const RunSettings& settings_;
  ForumReport& report_;
  std::uint64_t next_number_ = 2;
  std::span<const std::uint8_t> text_;  // the message's text blocks, in the scan's window
  std::optional<ExportFileWriter> writer_;  // from the work until its commit
  bool writing_ = false;  // the writer started; its flags are not yet all done
  Fifo<std::string> waiting_msgids_;  // of the messages handed to the writer, in order
  Fifo<ExportFileWriter::Outcome> written_;  // taken from the writer, not yet counted
  ExportFlags flags_;
  std::string trailer_;
  std::string msgid_value_;
  std::string msgid_address_;
  std::string kludges_;
  std::string fixed_kludges_;
  bool fixed_ready_ = false;
  std::exception_ptr off_failure_;  // thrown by a step of the group's end, for its pair
  std::vector<std::string> history_problems_;  // met by a step of the group's end
};

// The forums a group holds at most, and the flags they wait with: three
// or four groups are held at once (one being added, the others taking
// their steps), and larger groups, fewer flushes, took more memory than
// they saved time.
constexpr std::size_t kGroupForums = 32;
// The files a group holds unnamed at most. Two groups' may be open at once
// (one waiting for its flush, the next being added): with the base and
// record of each forum in flight (four groups at most) and the files of
// the forum being added, well within the 1,024 files a process may
// commonly hold open.
constexpr std::size_t kGroupHeld = 240;
// The files of a group not yet made at most (each one's bytes in memory
// meanwhile).
constexpr std::size_t kMostOnTheWay = 8;
// The pool's threads that join the one erasing a group's records.
constexpr unsigned kRetireHelpers = 3;
// The pool's threads that join the pass's own in each step of a group's end.
constexpr unsigned kGroupHelpers = 8;

}  // namespace

// One forum of the pass, from its start to its end.
struct ExportPass::Held {
  Held(const config::ForumRecord& f, const RunSettings& settings, TransferProgress& inner)
      : forum(f), progress(inner), report(progress, forum.area_name()),
        pass(forum, settings, report, ".ONDRIX-OUT", kLargestExportIntent, false), steps(pass) {}

  config::ForumRecord forum;  // a copy: the caller's record changes with the next forum
  HeldProgress progress;
  ForumReport report;
  ForumPass pass;
  ExportSteps steps;
  bool prepared = false;
  bool broke = false;  // something thrown: no commit, the record stays
  bool alone = false;  // started a flush of its own
  bool waits = false;  // waits for the pass's flushes
  bool clean = false;  // nothing left for its record to tell: it goes
  ForumFileIds ids;
  // The file systems of its FidoNet directory and its record (beside the
  // base), found once for its flushes.
  bool devices_found = false;
  std::optional<std::uint64_t> fido_device, record_device;
  std::string failure;  // of the flush just made, or empty
};

ExportPass::ExportPass(const RunSettings& settings, TransferProgress& progress)
    : settings_(settings), progress_(progress) {}

ExportPass::~ExportPass() {
  try {
    end_all();
  } catch (...) {
    if (flushing_.valid()) flushing_.wait();  // it reads the forums held
    let_go_retired();
  }
}

bool ExportPass::in_flight() const { return !to_name_.empty() || !to_clear_.empty() || !to_end_.empty(); }

void ExportPass::add(const config::ForumRecord& forum) {
  // A flush ended meanwhile: the forums it was for take their steps now,
  // holding their files and bases no longer than they must.
  if (flushing_.valid() && flushing_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) finish_flush();
  auto held = std::make_unique<Held>(forum, settings_, progress_);
  Held& h = *held;
  // Shown as it goes only when no forum before it is still to end.
  if (group_.empty() && !in_flight()) h.progress.show_as_it_goes();
  h.progress.begin(TransferKind::Export, h.forum.area_name());
  // A forum big enough for a flush of its own ends the ones held before it,
  // then goes on alone, its progress shown as it goes.
  h.pass.on_first_flush([this, &h] {
    h.alone = true;
    end_held();
    h.steps.hold_more();
    h.progress.go_live();
  });
  // Nor do the forums held keep their bases locked while this one waits
  // for another process to let its base go.
  h.progress.on_first_wait([this, &h] {
    end_held();
    let_go_retired();
    h.progress.go_live();
  });
  // Nor does the pass hold two forums of one base or one FidoNet directory:
  // the second would send the first's messages again, their flags not yet
  // cleared, and take over its record.
  h.pass.on_files_found([this, &h](const ForumFiles& files) {
    h.ids = ForumFileIds::of(files);
    const auto shares = [&h](const ForumFileIds& other) { return other.shares_with(h.ids); };
    const auto any_shares = [&](const Forums& forums) {
      return std::any_of(forums.begin(), forums.end(), [&](const std::unique_ptr<Held>& o) { return shares(o->ids); });
    };
    // A forum ended whose record is still going holds that record's name.
    const bool retiring = std::any_of(retired_ids_.begin(), retired_ids_.end(), shares);
    if (!any_shares(group_) && !any_shares(to_name_) && !any_shares(to_clear_) && !any_shares(to_end_) && !retiring)
      return;
    end_held();
    let_go_retired();
    h.progress.go_live();
  });
  try {
    h.prepared = h.pass.prepare(h.steps);
    if (h.prepared) h.pass.work(h.steps);
  } catch (const std::exception& e) {
    h.report.problem(e.what());
    h.broke = true;
  }
  h.pass.on_first_flush(nullptr);
  h.progress.on_first_wait(nullptr);
  h.pass.on_files_found(nullptr);
  const std::size_t waiting = h.broke || h.alone ? 0 : h.steps.waiting();
  // The writer's spare buffers and the history go while the forum waits.
  if (waiting > 0) {
    h.steps.release_buffers();
    if (h.pass.history()) {
      h.steps.keep_identities_early();
      h.pass.end_history();
    }
  }
  h.waits = waiting > 0;
  group_.push_back(std::move(held));
  // The bytes of the files not made yet are in memory: past a bound, the
  // oldest forums' files are waited for.
  std::size_t unmade = 0;
  for (const std::unique_ptr<Held>& g : group_) unmade += g->waits ? g->steps.unmade() : 0;
  for (auto it = group_.begin(); unmade > kMostOnTheWay && it != group_.end(); ++it) {
    if (!(*it)->waits) continue;
    unmade -= std::min(unmade, (*it)->steps.unmade());
    (*it)->steps.wait_made();
  }
  group_waiting_ += waiting;
  group_held_ += h.waits ? h.steps.unnamed() : 0;
  // Nothing waits for a flush: the forums end now.
  if ((group_waiting_ == 0 && !in_flight()) || group_.size() >= kGroupForums ||
      group_waiting_ >= settings_.batch_files || group_held_ >= kGroupHeld)
    end_group();
}

// A forum's steps, each on the disk before the next starts: its record
// (name, entries) and new files' bytes, before any file is named; the
// names, before any flag is cleared; the cleared flags, before its record
// goes. One flush per file system puts a step of every forum in flight on
// the disk at once: the records of the group just ended, the names of the
// group before and the flags of the one before that. Each forum ends after
// its last step, in the order added.
void ExportPass::end_group() {
  if (group_.empty()) return;
  // Its records are made while the flush before ends: they are the group's
  // own files, which that flush neither waits for nor touches.
  std::shared_future<void> making;
  if (settings_.sync_to_disk && flushing_.valid()) {
    if (std::vector<Held*> forums = waiting_of(group_); !forums.empty())
      making = pool_of_run().run([this, forums = std::move(forums)] { make_records(forums); }).share();
  }
  try {
    finish_flush();
  } catch (...) {
    if (making.valid()) making.wait();  // it holds the group's forums
    throw;
  }
  to_name_ = std::move(group_);
  group_.clear();
  group_waiting_ = 0;
  group_held_ = 0;
  const auto make = [this, making] {
    if (making.valid())
      making.get();
    else
      make_records(waiting_of(to_name_));
  };
  // Without flushing no step waits for another, and a pass whose forums in
  // flight have nothing to flush has no reason to wait.
  if (!settings_.sync_to_disk || waiting_in_flight().empty()) {
    make();
    tell_made();
    while (in_flight()) step_forward();
    return;
  }
  // The group's records are made, and the flush made, while the next
  // forums are read; nothing else touches the forums in flight meanwhile.
  flushing_ = pool_of_run().run([this, make, waiting = waiting_in_flight()] {
    make();
    flush_forums(waiting);
  });
}

// Every file of the forums given made and on record (on any thread);
// tell_made(), on the pass's, tells what went wrong.
void ExportPass::make_records(const std::vector<Held*>& forums) {
  for (Held* h : forums) h->steps.make_all_files();
}

void ExportPass::tell_made() {
  for (Held* h : waiting_of(to_name_)) h->steps.make_all();
}

void ExportPass::end_held() {
  end_group();
  finish_flush();
  while (in_flight()) step_forward();
}

std::vector<ExportPass::Held*> ExportPass::waiting_in_flight() const {
  std::vector<Held*> waiting;
  for (const Forums* stage : {&to_end_, &to_clear_, &to_name_}) {
    const std::vector<Held*> of_stage = waiting_of(*stage);
    waiting.insert(waiting.end(), of_stage.begin(), of_stage.end());
  }
  return waiting;
}

std::vector<ExportPass::Held*> ExportPass::waiting_of(const Forums& forums) {
  std::vector<Held*> waiting;
  for (const std::unique_ptr<Held>& h : forums)
    if (h->waits) waiting.push_back(h.get());
  return waiting;
}

// The flush under way has ended: the forums in flight take their steps.
void ExportPass::finish_flush() {
  if (!flushing_.valid()) return;
  flushing_.get();
  tell_made();
  take_steps();
}

// One flush, then every forum in flight takes its next step.
void ExportPass::step_forward() {
  if (settings_.sync_to_disk) flush_forums(waiting_in_flight());
  take_steps();
}

void ExportPass::take_steps() {
  const bool sync = settings_.sync_to_disk;
  // Each forum's files are its own (no two forums in flight share a base,
  // a directory or a record), so the forums take a step side by side.
  const auto side_by_side = [&](const Forums& stage, const std::function<void(Held&)>& step) {
    const std::vector<Held*> forums = waiting_of(stage);
    pool_of_run().for_each(forums.size(), kGroupHelpers, [&](std::size_t k) { step(*forums[k]); });
  };

  // The records of the forums ended at the step before are gone by now:
  // their bases go.
  let_go_retired();
  if (sync) {
    for (Held* h : waiting_of(to_end_)) h->steps.base_flushed_by_pass(h->failure);
  }
  for (std::unique_ptr<Held>& held : to_end_) {
    Held& h = *held;
    if (h.prepared && !h.broke) {
      try {
        h.steps.leave_record_to_pass();
        h.clean = h.pass.commit(h.steps);
        h.pass.finish(false);
      } catch (const std::exception& e) {
        h.report.problem(e.what());
      }
    }
    h.progress.end(h.report.tally());
    h.progress.go_live();
    ended_.push_back(h.report.tally());
  }
  // Erasing a record waits for the disk (its block is given back), so the
  // records go on a thread of their own while the next forums are read;
  // each forum keeps its base locked until then, so that no other run
  // starts a record of its own under the same name meanwhile.
  for (const std::unique_ptr<Held>& h : to_end_) {
    if (!h->clean) continue;
    retired_.push_back(h->pass.take_leftover());
    retired_ids_.push_back(h->ids);
  }
  if (!retired_.empty()) {
    // Side by side: each gives back its blocks first, which waits for the
    // disk but not for the directory.
    retiring_ = pool_of_run().run([this] {
      pool_of_run().for_each(retired_.size(), kRetireHelpers, [this](std::size_t i) { retired_[i].record->remove(); });
    });
  }
  to_end_.clear();

  if (sync) {
    for (Held* h : waiting_of(to_clear_)) h->steps.flushed_by_pass(h->failure);
    side_by_side(to_clear_, [](Held& h) { h.steps.clear_flag_bytes(); });
    for (Held* h : waiting_of(to_clear_)) h->steps.clear_flags();
  }
  side_by_side(to_name_, [sync](Held& h) { h.steps.name_files(sync ? h.failure : std::string()); });
  for (Held* h : waiting_of(to_name_)) h->steps.name_after_pass_flush();
  to_end_ = std::move(to_clear_);
  to_clear_ = std::move(to_name_);
  to_name_.clear();
}

// One flush per file system for every forum given (its FidoNet directory
// and its record, beside the base); each forum's `failure` tells what
// went wrong for it, empty where all went well.
void ExportPass::flush_forums(const std::vector<Held*>& forums) {
  struct Device {
    std::uint64_t id;
    std::string failure;
  };
  std::vector<Device> devices;
  const auto flush = [&devices](std::uint64_t id, const std::string& path) {
    for (const Device& d : devices)
      if (d.id == id) return;
    std::string failure;
    try {
      platform::flush_new_files(path);
    } catch (const platform::IoError& e) {
      failure = e.what();
    }
    devices.push_back(Device{id, failure});
  };
  for (Held* h : forums) {
    if (!h->devices_found) {
      h->devices_found = true;
      if (const auto stamp = platform::stamp_of(h->pass.dir().path())) h->fido_device = stamp->device;
      // The record's directory: the record itself may not be made yet.
      if (const auto stamp = platform::stamp_of(platform::directory_of(h->pass.record().path())))
        h->record_device = stamp->device;
    }
    if (h->fido_device) flush(*h->fido_device, h->pass.dir().path());
    if (h->record_device) flush(*h->record_device, h->pass.record().path());
  }
  const auto failure_of = [&devices](std::uint64_t id) {
    for (const Device& d : devices)
      if (d.id == id) return d.failure;
    return std::string();
  };
  for (Held* h : forums) {
    if (!h->fido_device || !h->record_device)
      h->failure = "cannot find the file system of " +
                   (!h->fido_device ? h->pass.dir().path() : platform::directory_of(h->pass.record().path()));
    else if (h->failure = failure_of(*h->fido_device); h->failure.empty())
      h->failure = failure_of(*h->record_device);
  }
}

void ExportPass::end_all() {
  end_held();
  let_go_retired();
}

void ExportPass::let_go_retired() {
  if (retiring_.valid()) retiring_.get();  // remove() throws nothing
  retired_.clear();
  retired_ids_.clear();
}

WorkerPool& ExportPass::pool_of_run() {
  if (settings_.pool) return *settings_.pool;
  if (!own_pool_) own_pool_ = std::make_unique<WorkerPool>(1);
  return *own_pool_;
}

std::vector<ForumTally> ExportPass::take_ended() {
  std::vector<ForumTally> out = std::move(ended_);
  ended_.clear();
  return out;
}

ForumTally export_forum(const config::ForumRecord& forum, const RunSettings& settings,
                        TransferProgress& progress) {
  ExportPass pass(settings, progress);
  pass.add(forum);
  pass.end_all();
  return pass.take_ended().front();
}

}  // namespace ondrix::exchange
