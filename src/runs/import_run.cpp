#include "runs/import_run.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_set>
#include <vector>

#include "fido/charset.h"
#include "runstate/dupe_history.h"
#include "fido/fido_directory.h"
#include "fido/fido_header.h"
#include "runs/forum_pass.h"
#include "convert/header_conversion.h"
#include "hostbase/host_base.h"
#include "runstate/intent_record.h"
#include "convert/message_class.h"
#include "convert/text_conversion.h"
#include "hostbase/mbf.h"
#include "convert/text_scan.h"
#include "platform/dos_path.h"
#include "platform/file.h"
#include "platform/io_error.h"

namespace ondrix::exchange {
namespace {

// Numbers beyond this are no longer whole in an MBF single.
constexpr double kLargestNumber = 16777216.0;
// Nothing the export writes is longer, so a larger file is never one of ours;
// also how much of a text is searched for its kludges.
constexpr std::uint64_t kLongestOwnBody = 64 * 1024;

// A .MSG file failed while its body was read (the base is not at fault).
class SourceReadError : public platform::IoError {
 public:
  using platform::IoError::IoError;
};

// The body of a .MSG file cut into host-message parts, one part at a time.
// A body already in hand whole is cut where it lies; a longer one is read
// piece by piece, so that memory stays the same whatever the size of the file.
class BodyParts {
 public:
  // With `charset`, the text is converted to CP437 first (as it is read).
  // `whole`, when given, is the whole body already read (cut at its NUL).
  BodyParts(const platform::File& file, std::uint64_t size, ToCp437* charset = nullptr,
            const std::span<const std::uint8_t>* whole = nullptr)
      : file_(file), size_(size), charset_(charset) {
    if (whole == nullptr) {
      pending_.reserve(2 * kMaxBodyBytes);
      refill();
    } else if (charset_ != nullptr) {
      charset_->convert(*whole, pending_, true);
      more_ = false;
    } else {
      in_hand_ = *whole;
      more_ = false;
    }
  }

  // The next part, or nothing once the body is used up. An empty body gives
  // one empty part.
  std::optional<std::span<const std::uint8_t>> next() {
    for (;;) {
      const std::span<const std::uint8_t> rest = remaining();
      if (rest.empty()) {
        if (given_) return std::nullopt;
        given_ = true;
        return std::span<const std::uint8_t>();
      }
      const std::span<const std::uint8_t> part = rest.first(first_part_size(rest));
      taken_ += part.size();
      // A later part with nothing but control and SEEN-BY lines is no message.
      if (given_ && !holds_text(part, converted())) continue;
      given_ = true;
      return part;
    }
  }

  bool converted() const { return charset_ != nullptr; }

 private:
  // What is left of the body in view: more than one part's worth, or all of
  // it, so a part is cut exactly as it would be with the whole body in view.
  std::span<const std::uint8_t> remaining() {
    if (!in_hand_.empty() || !more_) {
      const std::span<const std::uint8_t> all = in_hand_.empty() ? std::span<const std::uint8_t>(pending_) : in_hand_;
      return all.subspan(std::min(taken_, all.size()));
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken_));
    taken_ = 0;
    refill();
    return pending_;
  }

  void refill() {
    while (more_ && pending_.size() <= kMaxBodyBytes) {
      const std::size_t old = pending_.size();
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>(2 * kMaxBodyBytes - old, size_ - std::min(size_, offset_)));
      if (want == 0) {
        more_ = false;
        if (charset_ != nullptr) convert_tail(old);  // a character cut at the end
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
      const std::size_t text = body_before_nul(std::span(pending_).subspan(old)).size();
      if (old + text < pending_.size()) {
        pending_.resize(old + text);
        more_ = false;
      }
      if (charset_ != nullptr) convert_tail(old);
    }
  }

  void convert_tail(std::size_t old) {
    raw_.assign(pending_.begin() + static_cast<std::ptrdiff_t>(old), pending_.end());
    pending_.resize(old);
    charset_->convert(raw_, pending_, !more_);
  }

  const platform::File& file_;
  std::uint64_t size_;
  ToCp437* charset_;
  std::span<const std::uint8_t> in_hand_;  // the whole body, not copied
  std::vector<std::uint8_t> raw_;
  std::uint64_t offset_ = FidoHeader::kSize;
  std::vector<std::uint8_t> pending_;  // read (and converted) and not yet given out in full
  std::size_t taken_ = 0;              // how much of it is given out
  bool more_ = true;
  bool given_ = false;
};

// A batch also ends at this many bytes, so its flush stays short.
constexpr std::uint64_t kBatchBytes = 8u << 20;
// Erasing is most of an import's time on a disk that discards; a few erases
// side by side take less than one after the other.
constexpr unsigned kEraseThreads = 4;

// One .MSG file stored in the open batch.
struct Stored {
  std::uint32_t number = 0;
  std::uint64_t identity = 0;  // for the dupe history (dupes on)
  platform::FileStamp stamp;
  std::uint64_t start = 0;  // where its first header went
  BaseHeader before;        // the numbers before it
};

// A batch handed to its commit.
struct Committing {
  std::vector<Stored> files;
  std::vector<std::string> paths;     // the files to erase (DeleteImported)
  std::vector<std::string> failures;  // why one could not be erased
  BaseHeader numbers;                 // block 0 once the batch counts
  std::uint64_t end = 0;              // where the batch ends
  bool erase = false;
  std::string dir;                    // the FidoNet directory, synced after the erases
  std::string history_failure;        // the dupe history could not take its identities
};

// The import's own steps of a forum's pass: what a killed run left, the
// messages in batches, each committed on a thread of its own.
class ImportSteps final : public ForumSteps {
 public:
  explicit ImportSteps(ForumPass& pass)
      : pass_(pass), forum_(pass.forum()), settings_(pass.settings()), report_(pass.report()),
        own_address_(own_address(forum_, settings_)) {}
  // Whatever ends the run, a commit under way ends before the record goes.
  ~ImportSteps() override {
    if (commit_.valid()) commit_.wait();
  }

  HostBase open_base(const ForumFiles& files, int wait_ms, const HostBase::KeepWaiting& keep_waiting) override {
    return HostBase::open_for_import(files.message, files.index, wait_ms, keep_waiting);
  }

  void finish_left(ForumPass& pass) override {
    finish_left_batch(pass.dir());
    for (const std::string& m : base().mend()) problem(m);
    committed_ = numbers_ = base().base_header();
    if (settings_.dupes) pass.open_history("; messages are imported without a dupe check");
  }

  void work(ForumPass& pass) override {
    FidoDirectory& dir = pass.dir();
    if (!dir.listed()) return problem(dir.error());
    if (forum_.delete_imported() && !platform::can_change_directory(dir.path()))
      return problem("cannot erase files in " + dir.path() + ", which DeleteImported asks for; nothing imported");
    try {
      import_all(dir);
    } catch (const platform::IoError& e) {
      // The base itself could not be written: no further message goes in.
      problem(e.what());
      try {
        finish_commit(dir);
      } catch (const platform::IoError& more) {
        problem(more.what());
      }
      give_back_batch();
    }
  }

  bool commit(ForumPass& pass) override {
    try {
      finish_commit(pass.dir());
    } catch (const platform::IoError& e) {
      problem(e.what());
      give_back_batch();
    }
    try {
      // Each number goes back through the MBF encoder, so a number the board
      // stored in another form is written in the one form this program writes.
      BaseHeader last = committed_;
      last.set_high(last.high());
      last.set_low(last.low());
      last.set_count(last.count());
      last.blank_text();
      base().commit(last, false);
      return !commit_failed_;
    } catch (const platform::IoError& e) {
      problem(e.what());
      return false;
    }
  }

 private:
  void problem(const std::string& what) { report_.problem(what); }

  // A batch the last run committed but did not finish erasing: its files go
  // now (those still the very files it stored). One it did not commit is cut
  // off by HostBase::mend(), and its files are imported again.
  void finish_left_batch(FidoDirectory& dir) {
    const std::optional<ImportIntent> left = ImportIntent::decode(record().read_left());
    bool erased = false;
    if (left && committed(*left)) {
      for (const ImportedFile& f : left->files) {
        const std::string path = dir.path_of(f.number);
        if (path.empty() || platform::stamp_of(path) != f.stamp) continue;
        platform::remove_file(path);
        dir.note_erased(f.number);
        erased = true;
      }
    }
    if (erased && settings_.sync_to_disk) platform::sync_directory(dir.path());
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
      if (batch_.size() >= settings_.batch_files || base().next_offset() - batch_start() >= kBatchBytes) commit_batch(dir);
    }
    commit_batch(dir);  // its commit is ended by commit()
  }

  std::uint64_t batch_start() const { return batch_.empty() ? base().next_offset() : batch_.front().start; }

  // Where no lease can be had, whether the file may be read now: it has
  // stood unchanged for the settle time. A closing NUL proves nothing (a
  // writer may put it first). A file that is nearly old enough is waited
  // for, within one settle time of waiting for the forum: after a tosser
  // that has just ended, its files are all taken by this run.
  bool settled(const platform::File& file, const platform::FileStamp& stamp) {
    const std::int64_t settle_ns = std::int64_t{settings_.settle_ms} * 1000000;
    const std::int64_t now = wall_clock_ns();
    // A time ahead of the clock counts as a change just now.
    const std::int64_t ready_at = std::min(std::max(stamp.modified_ns, stamp.changed_ns), now) + settle_ns;
    if (now >= ready_at) return true;
    if (wait_until_ns_ == 0) wait_until_ns_ = now + settle_ns;
    if (ready_at > wait_until_ns_) return false;
    std::this_thread::sleep_for(std::chrono::nanoseconds(ready_at - now));
    return still_as(file, stamp);
  }

  static bool still_as(const platform::File& file, const platform::FileStamp& stamp) {
    try {
      return file.stamp().unchanged_from(stamp);
    } catch (const platform::IoError&) {
      return false;
    }
  }

  static std::int64_t wall_clock_ns() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  }

  // Said once a run: without leases every file waits for its settle time.
  void tell_no_lease(const std::string& path, int error) {
    if (settings_.no_lease_told->exchange(true)) return;
    std::string why = std::strerror(error);
    if (error == EACCES || error == EPERM) why += ": ondrix runs as another user than the one owning the files";
    report_.note("no read lease on " + path + " (" + why + "); a .MSG file is taken only once it has stood unchanged for " +
                 std::to_string(settings_.settle_ms / 1000) + " s. Run ondrix as the tosser's user");
  }

  // False when the forum can take no more messages.
  bool import_file(FidoDirectory& dir, std::uint32_t n, std::uint32_t done, std::uint32_t total,
                   std::uint32_t last) {
    const std::string path = dir.path_of(n);
    std::optional<platform::File> file;
    FidoHeader header;
    platform::FileStamp stamp;
    bool unleased = false;  // no lease: a writer may come in while it is read
    try {
      // Where the lease is had it is held until the file closes at the end of
      // this function: nobody writes the file while it is read.
      platform::WriterCheck writer = platform::WriterCheck::Unknown;
      int lease_error = 0;
      file.emplace(platform::File::open_regular_leased(path, writer, stamp, &lease_error));
      unleased = writer == platform::WriterCheck::Unknown;
      if (unleased) tell_no_lease(path, lease_error);
      if (writer == platform::WriterCheck::Writing || (unleased && !settled(*file, stamp))) {
        ++report_.tally().left;
        return true;
      }
      if (stamp.size < FidoHeader::kSize) {
        problem(path + " is shorter than its 190-byte header; left as it is");
        return true;
      }
      // The one read of the header and the head.
      if (!read_start(*file, stamp.size, header)) {
        problem(path + " could not be read whole; left as it is");
        return true;
      }
      if (unleased && !still_as(*file, stamp)) {
        ++report_.tally().left;
        return true;
      }
      facts_ = gather_text_facts(header, head_, own_address_, history().has_value());
    } catch (const platform::NotRegularFile& e) {
      problem(std::string(e.what()) + "; left alone");
      return true;
    } catch (const platform::IoError& e) {
      problem(std::string(e.what()) + "; left as it is");
      return true;
    }

    std::uint64_t identity = 0;
    if (!to_be_stored(dir, n, path, header, identity)) return true;
    const std::unique_ptr<ToCp437> charset = charset_of_text();
    if (charset) header = names_in_cp437(header);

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

    const Stored stored{n, identity, stamp, base().next_offset(), numbers_};
    const HostHeader built = build_host_header(header);
    try {
      BodyParts parts(*file, stamp.size, charset.get(), head_complete_ ? &head_ : nullptr);
      while (auto part = parts.next()) {
        if (!numbers_fit()) {
          take_back(stored);
          return false;
        }
        store(built, *part, parts.converted());
      }
      // Changed while it was read: taken back, for the next run. A writer
      // that comes in later is found by the check before the commit.
      if (unleased && !still_as(*file, stamp)) {
        take_back(stored);
        ++report_.tally().left;
        return true;
      }
    } catch (const SourceReadError& e) {
      take_back(stored);
      problem(std::string(e.what()) + "; left as it is");
      return true;
    } catch (const platform::IoError&) {
      // The base failed: what came before this file is still committed.
      take_back(stored);
      commit_batch(dir);
      throw;
    }
    batch_.push_back(stored);
    if (history()) pending_.insert(identity);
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
    bool seen = pending_.count(identity) != 0;
    if (!seen) {
      const std::lock_guard<std::mutex> lock(history_mutex_);
      seen = history()->contains(identity);
    }
    if (!seen) return true;
    ++report_.tally().dupes;
    erase_if_asked(dir, n, path);
    return false;
  }

  // The start of the text, up to its NUL: enough for the kludges and for
  // the whole of anything we wrote.
  // The header and the head of the body in one read; false when the file
  // is shorter than its header after all.
  bool read_start(const platform::File& file, std::uint64_t size, FidoHeader& header) {
    const std::size_t want = static_cast<std::size_t>(std::min(size - FidoHeader::kSize, kLongestOwnBody));
    // Only ever grown: the room is used again, and not cleared, for each file.
    if (start_.size() < FidoHeader::kSize + want) start_.resize(FidoHeader::kSize + want);
    const std::size_t read = file.read_at(0, std::span(start_).first(FidoHeader::kSize + want));
    if (read < FidoHeader::kSize) return false;
    header = FidoHeader::from_bytes(std::span(start_).first(FidoHeader::kSize));
    const std::span<const std::uint8_t> got = std::span(start_).subspan(FidoHeader::kSize, read - FidoHeader::kSize);
    // The one search for the NUL: all that comes later takes head_ as cut.
    head_ = body_before_nul(got);
    const bool nul_in_head = head_.size() < got.size();
    // The whole body is in hand when it ended early or all of it was read.
    head_complete_ = nul_in_head || (got.size() == want && want == size - FidoHeader::kSize);
    return true;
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

  // The names and subject of a message in another charset, in CP437 too.
  FidoHeader names_in_cp437(const FidoHeader& header) const {
    FidoHeader out = header;
    // Each field ends with a flush, which leaves the converter as new.
    const auto converter = ToCp437::open(iconv_name(facts_.charset));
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
  std::unique_ptr<ToCp437> charset_of_text() const {
    if (!settings_.charsets) return nullptr;
    const std::string name = iconv_name(facts_.charset);
    if (name.empty()) return nullptr;
    return ToCp437::open(name);
  }

  void take_back(const Stored& from) {
    base().take_back(from.start);
    numbers_ = from.before;
  }

  // Stored files that were taken back again are not in the base.
  void forget_pending(std::size_t from) {
    for (std::size_t i = from; i < batch_.size(); ++i) pending_.erase(batch_[i].identity);
  }

  // After a failure of the base: nothing of the open batch stays.
  void give_back_batch() {
    if (batch_.empty()) return;
    try {
      take_back(batch_.front());
    } catch (const platform::IoError&) {
      // The next run cuts it off.
    }
    forget_pending(0);
    batch_.clear();
  }

  // Commits the open batch (blocks and index records on the disk, then the
  // base header, then that on the disk too), then erases its files.
  // Hands the open batch to its commit, which runs on a thread of its own
  // while the next batch is stored: its blocks and index records onto the
  // disk, then block 0 counting it, that flushed too, then its files erased.
  // The commit before it has ended first.
  void commit_batch(FidoDirectory& dir) {
    finish_commit(dir);
    // A file that changed since it was read is taken back, with all behind it.
    for (std::size_t i = 0; i < batch_.size(); ++i) {
      if (platform::stamp_of(dir.path_of(batch_[i].number)) == batch_[i].stamp) continue;
      take_back(batch_[i]);
      report_.tally().left += static_cast<std::uint32_t>(batch_.size() - i);
      forget_pending(i);
      batch_.resize(i);
      break;
    }
    if (batch_.empty()) return;
    const std::exception_ptr failed = write_batch();
    if (batch_.empty()) {
      if (failed) std::rethrow_exception(failed);
      return;
    }
    Committing c;
    c.erase = forum_.delete_imported();
    c.dir = dir.path();
    if (c.erase) {
      ImportIntent intent;
      intent.committed_end = batch_.front().start;
      intent.first_offset = batch_.front().start;
      intent.first_number = static_cast<std::uint32_t>(next_after(batch_.front().before).high());
      intent.last_number = static_cast<std::uint32_t>(numbers_.high());
      for (const Stored& st : batch_) {
        intent.files.push_back({st.number, st.stamp});
        c.paths.push_back(dir.path_of(st.number));
      }
      record().write(intent.encode());
    }
    c.files = std::move(batch_);
    batch_.clear();
    c.numbers = numbers_;
    c.end = base().next_offset();
    c.failures.resize(c.paths.size());
    committing_ = std::move(c);
    commit_ = std::async(std::launch::async, [this] { run_commit(*committing_); });
    if (failed) std::rethrow_exception(failed);
  }

  // The open batch's gathered blocks and index records go to the base (the
  // records also of files taken back, as when each was written at once). A
  // file whose blocks are not whole there is taken back, with all behind it;
  // a failed index write takes back the whole batch. What is left is
  // committed before the failure goes on up.
  std::exception_ptr write_batch() {
    std::exception_ptr failed;
    std::size_t keep = batch_.size();
    try {
      base().write_appended_messages();
    } catch (const platform::IoError&) {
      failed = std::current_exception();
    }
    const std::uint64_t whole = base().written_end();
    for (std::size_t i = 0; i < batch_.size(); ++i) {
      const std::uint64_t end = i + 1 < batch_.size() ? batch_[i + 1].start : base().next_offset();
      if (end > whole) {
        keep = i;
        break;
      }
    }
    try {
      base().write_appended_index();
    } catch (const platform::IoError&) {
      if (!failed) failed = std::current_exception();
      keep = 0;
    }
    if (keep < batch_.size()) {
      take_back(batch_[keep]);
      forget_pending(keep);
      batch_.resize(keep);
    }
    return failed;
  }

  // On the commit's own thread: touches the files, never the run's state.
  void run_commit(Committing& c) {
    const bool sync = settings_.sync_to_disk;
    if (c.erase && sync) record().sync();
    if (sync) base().sync_messages();
    BaseHeader top = c.numbers;
    top.blank_text();
    base().write_base_header(top, sync);
    // The batch counts now: its identities go in before any of its files goes.
    if (history()) {
      const std::lock_guard<std::mutex> lock(history_mutex_);
      try {
        for (const Stored& st : c.files) history()->add(st.identity);
      } catch (const platform::IoError& e) {
        c.history_failure = std::string(e.what()) + "; further messages are imported without a dupe check";
      }
    }
    if (!c.erase) return;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < c.paths.size();) {
        try {
          if (platform::stamp_of(c.paths[i]) != c.files[i].stamp)
            c.failures[i] = c.paths[i] + " changed after it was stored; left for the next run";
          else
            platform::remove_file(c.paths[i]);
        } catch (const platform::IoError& e) {
          c.failures[i] = std::string(e.what()) + "; it will be imported again";
        }
      }
    };
    const unsigned threads = std::min<unsigned>(kEraseThreads, static_cast<unsigned>(c.paths.size()));
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers) t.join();
    // The erases reach the disk before the record that names them goes:
    // else a power cut could bring back files whose batch counts already.
    if (sync) platform::sync_directory(c.dir);
    record().clear();
  }

  // Waits for the commit under way and takes in what it did.
  void finish_commit(FidoDirectory& dir) {
    if (!commit_.valid()) return;
    try {
      commit_.get();
    } catch (...) {
      // Block 0 may count the batch already: the record stays for the next run.
      commit_failed_ = true;
      committing_.reset();
      throw;
    }
    Committing c = std::move(*committing_);
    committing_.reset();
    base().note_committed(c.numbers, c.end);
    committed_ = c.numbers;
    for (const Stored& st : c.files) pending_.erase(st.identity);
    if (!c.history_failure.empty()) {
      problem(c.history_failure);
      history().reset();
      pending_.clear();
    }
    report_.tally().imported += static_cast<std::uint32_t>(c.files.size());
    for (std::size_t i = 0; i < c.paths.size(); ++i) {
      if (c.failures[i].empty())
        dir.note_erased(c.files[i].number);
      else
        problem(c.failures[i]);
    }
  }

  // The base header after one more message.
  static BaseHeader next_after(const BaseHeader& now) {
    BaseHeader next = now;
    next.set_high(now.high() + 1);
    next.set_count(now.count() + 1);
    if (now.low() < 0.9) {
      next.set_high(1);
      next.set_low(1);
      next.set_count(1);
    }
    return next;
  }
  BaseHeader next_numbers() const { return next_after(numbers_); }

  bool numbers_fit() {
    const BaseHeader next = next_numbers();
    const double record = std::trunc(next.high()) - std::trunc(next.low());
    if (record < 0) {
      problem("the index record number falls below 0 (low " + whole(next.low()) + ", high " +
              whole(next.high()) + ") in " + base().message_path() + "; nothing more imported");
      return false;
    }
    // Checked before the MBF single would round the next number back down.
    const bool restart = numbers_.low() < 0.9;
    if (!restart && (numbers_.high() + 1 > kLargestNumber || numbers_.count() + 1 > kLargestNumber)) {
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
    const BaseHeader next = next_numbers();
    HostHeader header = built;
    header.set_number(next.high());
    header.set_block_count(static_cast<std::uint8_t>(text.text_blocks + 1));
    const std::uint64_t at = base().append(header, text.bytes);
    const double record = std::trunc(next.high()) - std::trunc(next.low());
    base().write_index_record(static_cast<std::uint64_t>(record), at);
    numbers_ = next;
  }

  HostBase& base() const { return pass_.base(); }
  IntentFile& record() { return pass_.record(); }
  std::optional<DupeHistory>& history() { return pass_.history(); }

  ForumPass& pass_;
  const config::ForumRecord& forum_;
  const ExchangeSettings& settings_;
  ForumReport& report_;
  BaseHeader numbers_;    // with the open batch
  BaseHeader committed_;  // as block 0 has them
  std::vector<Stored> batch_;
  std::optional<Committing> committing_;  // handed to commit_
  std::future<void> commit_;
  bool commit_failed_ = false;
  std::int64_t wait_until_ns_ = 0;  // no file is waited for past this (0: none waited for yet)
  std::string own_address_;
  std::vector<std::uint8_t> start_;      // the header and the head of the body as read
  std::span<const std::uint8_t> head_;  // the body in start_, cut at its NUL
  bool head_complete_ = false;
  TextFacts facts_;  // of head_
  HostText text_;    // the part being stored, its room used again
  // The commit thread adds to the dupe history while the run asks it.
  std::mutex history_mutex_;
  std::unordered_set<std::uint64_t> pending_;  // stored this run, not yet committed
};

}  // namespace

ForumTally import_forum(const config::ForumRecord& forum, const ExchangeSettings& settings,
                        TransferProgress& progress) {
  return run_forum(TransferKind::Import, forum, progress, [&](ForumReport& report) {
    ForumPass pass(forum, settings, report, ".ONDRIX-IN", true);
    ImportSteps steps(pass);
    pass.run(steps);
  });
}

}  // namespace ondrix::exchange
