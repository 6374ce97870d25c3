#include "runs/import_run.h"

#include <algorithm>
#include <future>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "convert/header_conversion.h"
#include "convert/message_class.h"
#include "convert/text_conversion.h"
#include "convert/text_scan.h"
#include "fido/charset.h"
#include "fido/fido_directory.h"
#include "fido/fido_header.h"
#include "hostbase/host_base.h"
#include "hostbase/mbf.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "runs/body_parts.h"
#include "runs/file_system_flush.h"
#include "runs/forum_pass.h"
#include "runs/held_progress.h"
#include "runs/import_batches.h"
#include "runs/incoming_file.h"
#include "runstate/intent_record.h"

namespace ondrix::exchange {
namespace {

// Numbers beyond this are no longer whole in an MBF single.
constexpr double kLargestNumber = 16777216.0;

// The names and subject of a message in another charset, in CP437 too.
FidoHeader names_in_cp437(const FidoHeader& header, const TextFacts& facts) {
  FidoHeader out = header;
  // Each field ends with a flush, which leaves the converter as new.
  const auto converter = ToCp437::open(iconv_name(facts.charset));
  if (!converter) return header;
  for (auto field : {out.from_field(), out.to_field(), out.subject_field()}) {
    std::vector<std::uint8_t> text(field.begin(), std::find(field.begin(), field.end(), std::uint8_t{0}));
    std::vector<std::uint8_t> converted;
    converter->convert(text, converted, true);
    converted.resize(std::min(converted.size(), field.size() - 1));  // a NUL still ends it
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    std::copy(converted.begin(), converted.end(), field.begin());
  }
  return out;
}

// The converter for a text whose CHRS kludge names another charset.
std::unique_ptr<ToCp437> charset_of_text(const RunSettings& settings, const TextFacts& facts) {
  if (!settings.charsets) return nullptr;
  const std::string name = iconv_name(facts.charset);
  if (name.empty()) return nullptr;
  return ToCp437::open(name);
}

// The import's own steps of a forum's pass: what a killed run left, then
// each waiting .MSG file stored in the open batch, whose commit runs on a
// thread of its own while the next batch is stored.
class ImportSteps final : public ForumSteps {
 public:
  explicit ImportSteps(ForumPass& pass)
      : pass_(pass), forum_(pass.forum()), settings_(pass.settings()), report_(pass.report()),
        own_address_(own_address(forum_, settings_)), batches_(pass), incoming_(settings_, report_) {}

  HostBase open_base(const ForumFiles& files, int wait_ms, const HostBase::KeepWaiting& keep_waiting) override {
    return HostBase::open_for_import(files.message, files.index, wait_ms, keep_waiting);
  }

  void finish_left(ForumPass& pass) override {
    finish_left_batch(pass);
    for (const std::string& m : base().mend()) problem(m);
    batches_.start(base().base_header());
  }

  void work(ForumPass& pass) override {
    FidoDirectory& dir = pass.dir();
    if (!dir.listed()) return problem(dir.listed().error());
    // Nothing waits here: the forum costs no more than its listing.
    if (dir.import_count() == 0 && dir.other_numbers().empty()) return;
    if (forum_.delete_imported() && !platform::can_change_directory(dir.path()))
      return problem("cannot erase files in " + dir.path() + ", which DeleteImported asks for; nothing imported");
    try {
      import_all(dir);
    } catch (const platform::IoError& e) {
      // The base itself could not be written: no further message goes in.
      problem(e.what());
      try {
        batches_.finish_commit(dir);
      } catch (const platform::IoError& more) {
        problem(more.what());
      }
      batches_.give_back_batch();
    }
  }

  ImportBatches& batches() { return batches_; }
  // What the forum's reading and storing took, given back while it is held.
  void release_buffers() {
    incoming_.release_buffers();
    text_ = HostText{};
    pass_.base().release_buffers();
  }

  bool commit(ForumPass& pass) override {
    try {
      batches_.finish_commit(pass.dir());
    } catch (const platform::IoError& e) {
      problem(e.what());
      batches_.give_back_batch();
    }
    try {
      // Each number goes back through the MBF encoder, so a number the board
      // stored in another form is written in the one form this program writes.
      BaseHeader last = batches_.committed();
      last.set_high(last.high());
      last.set_low(last.low());
      last.set_count(last.count());
      last.blank_text();
      // Block 0 as it is on the disk already is not written again.
      const auto written = std::span(last.bytes()).first(BaseHeader::kSize - 1);
      const auto there = std::span(base().base_header().bytes()).first(BaseHeader::kSize - 1);
      if (!std::equal(written.begin(), written.end(), there.begin())) base().commit(last, false);
      return !batches_.failed();
    } catch (const platform::IoError& e) {
      problem(e.what());
      return false;
    }
  }

 private:
  void problem(const std::string& what) { report_.problem(what); }
  HostBase& base() const { return pass_.base(); }
  IntentFile& record() { return pass_.record(); }
  std::optional<DupeHistory>& history() { return pass_.history(); }

  // A batch the last run committed but did not finish erasing: its files go
  // now (those still the very files it stored). One it did not commit is cut
  // off by HostBase::mend(), and its files are imported again.
  void finish_left_batch(ForumPass& pass) {
    const std::optional<ImportIntent> left = ImportIntent::decode(record().read_left());
    bool erased = false;
    if (left && committed(*left)) {
      FidoDirectory& dir = pass.dir();
      for (const ImportedFile& f : left->files) {
        const std::string path = dir.path_of(f.number);
        if (path.empty() || platform::stamp_of(path) != f.stamp) continue;
        platform::remove_file(path);
        dir.note_erased(f.number);
        erased = true;
      }
    }
    if (erased && settings_.sync_to_disk) platform::sync_directory(pass.dir().path());
    record().clear();
  }

  bool committed(const ImportIntent& left) const {
    if (base().base_header().high() < static_cast<double>(left.last_number)) return false;
    std::array<std::uint8_t, kHostBlockSize> raw{};
    if (base().read_at(left.first_offset, raw) != raw.size()) return false;
    return HostHeader::from_bytes(raw).number() == static_cast<double>(left.first_number);
  }

  void import_all(FidoDirectory& dir) {
    for (std::uint32_t n : dir.other_numbers())
      problem(dir.path_of_other(n) + " is no regular file; left alone");
    // Walked in the listing itself: a copy of 200,000 numbers is memory the
    // run need not hold.
    const auto total = static_cast<std::uint32_t>(dir.import_count());
    const std::uint32_t last = dir.import_last();
    std::uint32_t done = 0;
    for (auto n = dir.next_import(2); n && done < total; n = *n == last ? std::nullopt : dir.next_import(*n + 1)) {
      if (settings_.stopping()) break;  // what is stored so far is committed below
      ++done;
      const bool more = import_file(dir, *n, done, total, last);
      if (!more) break;
      if (batches_.full()) batches_.commit_batch(dir);
    }
    batches_.commit_batch(dir, true);  // its commit is ended by commit()
  }

  // False when the forum can take no more messages.
  bool import_file(FidoDirectory& dir, std::uint32_t n, std::uint32_t done, std::uint32_t total,
                   std::uint32_t last) {
    const std::string path = dir.path_of(n);
    // Where the lease is had it is held until the file closes on the way
    // out: nobody writes the file while it is read.
    struct Closing {
      IncomingFile& file;
      ~Closing() { file.close(); }
    } closing{incoming_};
    switch (incoming_.open(path)) {
      case IncomingFile::Opened::Ready: break;
      case IncomingFile::Opened::Left: ++report_.tally().left; return true;
      case IncomingFile::Opened::Failed: return true;
    }
    FidoHeader header = incoming_.header();
    if (settings_.dupes) pass_.open_history("; messages are imported without a dupe check");
    facts_ = gather_text_facts(header, incoming_.head(), own_address_, history().has_value());
    std::uint64_t identity = 0;
    if (!to_be_stored(dir, n, path, header, identity)) return true;
    const std::unique_ptr<ToCp437> charset = charset_of_text(settings_, facts_);
    if (charset) header = names_in_cp437(header, facts_);

    if (!numbers_fit()) return false;
    ImportItem item;
    item.from = header.from_name();
    item.to = header.to_name();
    item.subject = header.subject();
    item.host_number = static_cast<std::uint32_t>(std::trunc(batches_.next_numbers().high()));
    item.file_number = n;
    item.last_file = last;
    item.done = done;
    item.total = total;
    report_.progress().importing(item);
    return store_file(dir, Stored{n, identity, incoming_.stamp(), base().next_offset(), batches_.numbers()},
                      build_host_header(header), charset.get());
  }

  // The open file's body, as many host messages as it takes, into the open
  // batch. False when the forum can take no more messages.
  bool store_file(FidoDirectory& dir, const Stored& stored, const HostHeader& built, ToCp437* charset) {
    try {
      BodyParts parts(incoming_.file(), incoming_.stamp().size, charset, incoming_.whole_body());
      while (auto part = parts.next()) {
        if (!numbers_fit()) {
          batches_.take_back(stored);
          return false;
        }
        store(built, *part, parts.converted());
      }
      // Changed while it was read: taken back, for the next run. A writer
      // that comes in later is found by the check before the commit.
      if (!incoming_.unchanged()) {
        batches_.take_back(stored);
        ++report_.tally().left;
        return true;
      }
    } catch (const SourceReadError& e) {
      batches_.take_back(stored);
      problem(std::string(e.what()) + "; left as it is");
      return true;
    } catch (const platform::IoError&) {
      // The base failed: what came before this file is still committed.
      batches_.take_back(stored);
      batches_.commit_batch(dir);
      throw;
    }
    batches_.add(stored);
    return true;
  }

  // The one place that decides whether a .MSG file is a message for the
  // base: not outgoing, private or our own come back (those are dealt with
  // here), and, with the dupe history, not one the forum has seen.
  bool to_be_stored(FidoDirectory& dir, std::uint32_t n, const std::string& path, const FidoHeader& header,
                    std::uint64_t& identity) {
    if (!take_message(dir, n, path, header)) return false;
    if (!history()) return true;
    identity = facts_.identity;
    if (!batches_.seen(identity)) return true;
    ++report_.tally().dupes;
    erase_if_asked(dir, n, path);
    return false;
  }

  // False when the file is not a message to import; it is then dealt with.
  bool take_message(FidoDirectory& dir, std::uint32_t n, const std::string& path, const FidoHeader& header) {
    switch (classify_message(header, facts_)) {
      case MessageClass::Import:
        return true;
      case MessageClass::OwnOutgoing:
        // Ours, waiting for the tosser.
        return false;
      case MessageClass::Outgoing:
        ++report_.tally().left;
        return false;
      case MessageClass::Private:
        ++report_.tally().left;
        report_.note(path + " is private mail; left as it is");
        return false;
      case MessageClass::OwnReturned:
        ++report_.tally().left;
        erase_if_asked(dir, n, path);
        return false;
    }
    return true;
  }

  void erase_if_asked(FidoDirectory& dir, std::uint32_t n, const std::string& path) {
    if (!forum_.delete_imported()) return;
    try {
      platform::remove_file(path);
      dir.note_erased(n);
    } catch (const platform::IoError& e) {
      problem(std::string(e.what()) + "; it will be looked at again");
    }
  }

  bool numbers_fit() {
    const BaseHeader next = batches_.next_numbers();
    const double record = std::trunc(next.high()) - std::trunc(next.low());
    if (record < 0) {
      problem("the index record number falls below 0 (low " + whole(next.low()) + ", high " +
              whole(next.high()) + ") in " + base().message_path() + "; nothing more imported");
      return false;
    }
    // Checked before the MBF single would round the next number back down.
    const bool restart = batches_.numbers().low() < 0.9;
    if (!restart && (batches_.numbers().high() + 1 > kLargestNumber || batches_.numbers().count() + 1 > kLargestNumber)) {
      problem("message numbers run past 16777216 in " + base().message_path() +
              "; nothing more imported");
      return false;
    }
    if (!base().next_block_fits()) {
      problem("the next message would start at block " + std::to_string(base().next_offset() / kHostBlockSize + 1) +
              " of " + base().message_path() +
              ", past 16777216, which the index cannot hold exactly; nothing more imported");
      return false;
    }
    return true;
  }

  static std::string whole(double v) { return std::to_string(to_whole(v)); }

  // One host message: its blocks, then its index record. The base header
  // counts it only when its batch is committed.
  void store(const HostHeader& built, std::span<const std::uint8_t> part, bool converted) {
    HostText& text = text_;
    convert_import_part(part, converted, text);
    const BaseHeader next = batches_.next_numbers();
    HostHeader header = built;
    header.set_number(next.high());
    header.set_block_count(static_cast<std::uint8_t>(text.text_blocks + 1));
    const std::uint64_t at = base().append(header, text.bytes);
    const double record = std::trunc(next.high()) - std::trunc(next.low());
    base().write_index_record(static_cast<std::uint64_t>(record), at);
    batches_.advance(next);
  }

  ForumPass& pass_;
  const config::ForumRecord& forum_;
  const RunSettings& settings_;
  ForumReport& report_;
  std::string own_address_;
  ImportBatches batches_;
  IncomingFile incoming_;
  TextFacts facts_;  // of the open file's head
  HostText text_;    // the part being stored, its room used again
};

// The forums a group holds at most (two groups are held while one commits
// beside the next: 96 forums, within the run's memory bound); a group also
// ends once its forums hold a batch's worth of files.
constexpr std::size_t kGroupForums = 48;

}  // namespace

// One forum of the pass, from its start to its end.
struct ImportPass::Held {
  Held(const config::ForumRecord& f, const RunSettings& settings, TransferProgress& inner)
      : forum(f), progress(inner), report(progress, forum.area_name()),
        pass(forum, settings, report, ".ONDRIX-IN", largest_import_intent(settings.batch_files), true),
        steps(pass) {}

  ImportBatches& batches() { return steps.batches(); }
  // Its last batch waits for the pass, and nothing broke it yet.
  bool waiting() { return !broke && batches().holding() && !batches().held_broke(); }

  config::ForumRecord forum;  // a copy: the caller's record changes with the next forum
  HeldProgress progress;
  ForumReport report;
  ForumPass pass;
  ImportSteps steps;
  bool prepared = false;
  bool broke = false;  // something thrown: no commit, the record stays
  ForumFileIds ids;
};

ImportPass::ImportPass(const RunSettings& settings, TransferProgress& progress)
    : settings_(settings), progress_(progress) {}

ImportPass::~ImportPass() { end_all(); }

void ImportPass::add(const config::ForumRecord& forum) {
  auto held = std::make_unique<Held>(forum, settings_, progress_);
  Held& h = *held;
  if (group_.empty() && committing_.empty()) h.progress.show_as_it_goes();
  h.progress.begin(TransferKind::Import, h.forum.area_name());
  // A forum big enough for a commit of its own ends the ones held before
  // it, then goes on alone, its progress shown as it goes.
  h.pass.on_first_flush([this, &h] {
    end_group();
    h.progress.go_live();
  });
  // Nor do the forums held keep their bases locked while this one waits
  // for another process to let its base go.
  h.progress.on_first_wait([this, &h] {
    end_group();
    h.progress.go_live();
  });
  // Nor does a group hold two forums of one base or one FidoNet directory:
  // the second would cut the first's uncounted batch, or store its files again.
  h.pass.on_files_found([this, &h](const ForumFiles& files) {
    h.ids = ForumFileIds::of(files);
    for (const auto* forums : {&committing_, &group_}) {
      const bool shared = std::any_of(forums->begin(), forums->end(),
                                      [&h](const std::unique_ptr<Held>& other) { return other->ids.shares_with(h.ids); });
      if (!shared) continue;
      end_group();
      h.progress.go_live();
      break;
    }
  });
  h.batches().hold_last(true);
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
  const std::size_t files = h.waiting() ? h.batches().held_commit().files.size() : 0;
  if (files > 0) h.steps.release_buffers();
  group_.push_back(std::move(held));
  group_files_ += files;
  // Nothing held waits for a commit: the forums end now, unless a group
  // before them is still committing (their lines come after its).
  if (group_files_ == 0 && committing_.empty()) return end_group();
  // A full group commits beside the work of the next.
  if (group_.size() >= kGroupForums || group_files_ >= settings_.batch_files) end_group(group_files_ > 0);
}

// Ends the group committing, then the one held: at once, or with
// `in_background` its commit goes on beside the work of the next forums
// and its forums end when the next group does.
void ImportPass::end_group(bool in_background) {
  finish_committing();
  if (group_.empty()) return;
  if (group_files_ > 0 && in_background) {
    committing_ = std::move(group_);
    group_.clear();
    group_files_ = 0;
    const auto task = [this] { commit_group(committing_); };
    commit_done_ = settings_.pool ? settings_.pool->run(task) : std::async(std::launch::async, task);
    return;
  }
  if (group_files_ > 0) commit_group(group_);
  end_forums(group_);
  group_.clear();
  group_files_ = 0;
}

void ImportPass::finish_committing() {
  if (committing_.empty()) return;
  try {
    commit_done_.get();
  } catch (...) {
    // Each step catches its own; what is left of a forum's held commit its commit() takes alone.
  }
  end_forums(committing_);
  committing_.clear();
}

void ImportPass::end_forums(std::vector<std::unique_ptr<Held>>& forums) {
  // The held commit's steps not taken by the group are taken here, alone.
  std::vector<Held*> clean;
  for (std::unique_ptr<Held>& held : forums) {
    Held& h = *held;
    if (!h.prepared || h.broke) continue;
    try {
      if (h.pass.commit(h.steps)) clean.push_back(&h);
    } catch (const std::exception& e) {
      h.report.problem(e.what());
    }
  }
  // The records of the forums done go side by side (each forum still holds
  // its base, so no other run has made a record of its own there since).
  if (clean.size() > 1)
    clean.front()->pass.pool().for_each(clean.size(), kEraseThreads - 1,
                                        [&clean](std::size_t k) { clean[k]->pass.record().remove(); });
  else if (!clean.empty())
    clean.front()->pass.record().remove();
  for (std::unique_ptr<Held>& held : forums) {
    Held& h = *held;
    if (h.prepared) h.pass.end_history();
    h.progress.end(h.report.tally());
    h.progress.go_live();
    ended_.push_back(h.report.tally());
  }
}

// The held commits' steps for the whole group, a flush per file system
// between them where one forum alone flushes each of its files. Where the
// pass cannot flush a forum's file system, the forum's own flush stands in.
void ImportPass::commit_group(const std::vector<std::unique_ptr<Held>>& forums) {
  std::vector<Held*> held;
  for (const std::unique_ptr<Held>& h : forums)
    if (h->waiting()) held.push_back(h.get());
  const bool sync = settings_.sync_to_disk;
  // Runs `step(forum, flushed)` for each forum still waiting, after a flush
  // of the file systems `where(forum)` names; a step that throws ends that
  // forum's held commit, which its commit() then tells.
  const auto flush_then = [&](const std::function<std::string(Held&)>& where,
                              const std::function<void(Held&, bool)>& step) {
    FileSystemFlush flush;
    std::vector<FileSystemFlush::Ticket> tickets;
    for (Held* h : held) tickets.push_back(h->waiting() ? flush.add(where(*h)) : 0);
    if (sync) flush.flush();
    for (std::size_t k = 0; k < held.size(); ++k) {
      Held& h = *held[k];
      if (!h.waiting()) continue;
      try {
        step(h, !sync || flush.flushed(tickets[k]));
      } catch (...) {
        h.batches().held_failed(std::current_exception());
      }
    }
  };
  const auto base_dir = [](Held& h) { return platform::directory_of(h.pass.files().message); };

  // The blocks, index records and records (beside the base), written already.
  flush_then(base_dir, [sync](Held& h, bool flushed) { h.batches().held_durable(sync && !flushed); });
  // Then block 0 of each base, counting its batch.
  for (Held* h : held) {
    if (!h->waiting()) continue;
    try {
      h->batches().held_count(false);
    } catch (...) {
      h->batches().held_failed(std::current_exception());
    }
  }
  flush_then(base_dir, [sync](Held& h, bool flushed) {
    if (sync && !flushed) h.batches().held_count(true);
    h.batches().held_known();
  });
  erase_group(held);
  // The erases on the disk before any record that names them goes.
  flush_then([](Held& h) { return h.batches().held_commit().dir; },
             [sync](Held& h, bool flushed) { h.batches().held_settled(sync && !flushed); });
}

// The files of every forum held, in one stream over the erase threads.
void ImportPass::erase_group(const std::vector<Held*>& held) {
  std::vector<std::pair<Committing*, std::size_t>> files;
  for (Held* h : held) {
    if (!h->waiting()) continue;
    Committing& c = h->batches().held_commit();
    if (c.erase)
      for (std::size_t k = 0; k < c.paths.size(); ++k) files.emplace_back(&c, k);
  }
  if (!files.empty()) {
    held.front()->pass.pool().for_each(files.size(), kEraseThreads - 1, [&files](std::size_t k) {
      ImportBatches::erase_imported(*files[k].first, files[k].second);
    });
  }
  for (Held* h : held)
    if (h->waiting()) h->batches().held_erased();
}

void ImportPass::end_all() { end_group(); }

std::vector<ForumTally> ImportPass::take_ended() {
  std::vector<ForumTally> out = std::move(ended_);
  ended_.clear();
  return out;
}

ForumTally import_forum(const config::ForumRecord& forum, const RunSettings& settings,
                        TransferProgress& progress) {
  ImportPass pass(settings, progress);
  pass.add(forum);
  pass.end_all();
  return pass.take_ended().front();
}

}  // namespace ondrix::exchange
