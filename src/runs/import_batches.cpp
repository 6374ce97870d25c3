#include "runs/import_batches.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/io_error.h"

namespace ondrix::exchange {
namespace {

// A batch also ends at this many bytes, so its flush stays short.
constexpr std::uint64_t kBatchBytes = 8u << 20;

}  // namespace

ImportBatches::ImportBatches(ForumPass& pass)
    : pass_(pass), forum_(pass.forum()), settings_(pass.settings()), report_(pass.report()) {}

ImportBatches::~ImportBatches() {
  if (commit_.valid()) commit_.wait();
}

void ImportBatches::add(const Stored& stored) {
  batch_.push_back(stored);
  if (history()) pending_.insert(stored.identity);
}

bool ImportBatches::full() const {
  return batch_.size() >= settings_.batch_files || base().next_offset() - batch_start() >= kBatchBytes;
}

std::uint64_t ImportBatches::batch_start() const {
  return batch_.empty() ? base().next_offset() : batch_.front().start;
}

bool ImportBatches::seen(std::uint64_t identity) {
  if (pending_.count(identity) != 0) return true;
  const std::lock_guard<std::mutex> lock(history_mutex_);
  return history()->contains(identity);
}

void ImportBatches::take_back(const Stored& from) {
  base().take_back(from.start);
  numbers_ = from.before;
}

// Stored files that were taken back again are not in the base.
void ImportBatches::forget_pending(std::size_t from) {
  for (std::size_t i = from; i < batch_.size(); ++i) pending_.erase(batch_[i].identity);
}

// After a failure of the base: nothing of the open batch stays.
void ImportBatches::give_back_batch() {
  if (batch_.empty()) return;
  try {
    take_back(batch_.front());
  } catch (const platform::IoError&) {
    // The next run cuts it off.
  }
  forget_pending(0);
  batch_.clear();
}

// Hands the open batch to its commit, which runs on a thread of its own
// while the next batch is stored: its blocks and index records onto the
// disk, then block 0 counting it, that flushed too, then its files erased.
// The commit before it has ended first. The last batch may be held for the
// pass instead (hold_last()).
void ImportBatches::commit_batch(FidoDirectory& dir, bool last) {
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
  const bool hold = last && hold_last_ && !failed;
  if (!hold) {
    // A forum that flushes on its own holds nothing after.
    hold_last_ = false;
    pass_.first_flush();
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
    // Held, its name reaches the disk with the pass's flush of the base.
    if (hold || !settings_.sync_to_disk) record().leave_name_flush_to_caller();
    c.record_name_left = hold;
    record().write(intent.encode());
  }
  c.files = std::move(batch_);
  batch_.clear();
  c.numbers = numbers_;
  c.numbers.blank_text();  // as block 0 is written, so that the run's end finds it there already
  c.end = base().next_offset();
  c.failures.resize(c.paths.size());
  committing_ = std::move(c);
  if (hold) {
    held_ = HeldStep::Written;
    return;
  }
  commit_ = pass_.pool().run([this] { run_commit(*committing_); });
  if (failed) std::rethrow_exception(failed);
}

// The open batch's gathered blocks and index records go to the base (the
// records also of files taken back, as when each was written at once). A
// file whose blocks are not whole there is taken back, with all behind it;
// a failed index write takes back the whole batch. What is left is
// committed before the failure goes on up.
std::exception_ptr ImportBatches::write_batch() {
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
void ImportBatches::run_commit(Committing& c) {
  const bool sync = settings_.sync_to_disk;
  if (sync) make_durable(c);
  write_count(c, sync);
  add_identities(c);
  if (!c.erase) return;
  erase_files(c);
  settle(c, sync);
}

// The batch's blocks and index records, and the record naming its files,
// onto the disk before block 0 counts it.
void ImportBatches::make_durable(const Committing& c) {
  if (c.erase) {
    record().sync();
    if (c.record_name_left) platform::sync_directory(platform::directory_of(record().path()));
  }
  base().sync_messages();
}

void ImportBatches::write_count(const Committing& c, bool sync) { base().write_base_header(c.numbers, sync); }

// The batch counts now: its identities go in before any of its files goes.
void ImportBatches::add_identities(Committing& c) {
  if (!history()) return;
  const std::lock_guard<std::mutex> lock(history_mutex_);
  try {
    std::vector<std::uint64_t> identities;
    identities.reserve(c.files.size());
    for (const Stored& st : c.files) identities.push_back(st.identity);
    history()->add_all(identities);
  } catch (const platform::IoError& e) {
    c.history_failure = std::string(e.what()) + "; further messages are imported without a dupe check";
  }
}

void ImportBatches::erase_files(Committing& c) {
  // Erasing is most of an import's time: the disk takes a few erases side
  // by side in less time than one after the other.
  pass_.pool().for_each(c.paths.size(), kEraseThreads - 1, [&c](std::size_t i) { erase_imported(c, i); });
}

// Block 0 counts the batch and its files are gone: from here a failure
// keeps the record for the next run, which finds nothing left to erase.
// Were it thrown, the run would end writing back block 0 as it was before
// the batch, and the batch would be lost.
void ImportBatches::settle(Committing& c, bool sync) {
  try {
    // The erases reach the disk before the record that names them goes:
    // else a power cut could bring back files whose batch counts already.
    if (sync) platform::sync_directory(c.dir);
    record().clear();
  } catch (const platform::IoError& e) {
    c.record_failure = e.what();
  }
}

void ImportBatches::erase_imported(Committing& c, std::size_t i) {
  try {
    if (platform::stamp_of(c.paths[i]) != c.files[i].stamp)
      c.failures[i] = c.paths[i] + " changed after it was stored; left for the next run";
    else
      platform::remove_file(c.paths[i]);
  } catch (const platform::IoError& e) {
    c.failures[i] = std::string(e.what()) + "; it will be imported again";
  } catch (...) {
    c.failures[i] = c.paths[i] + " could not be erased; it will be imported again";
  }
}

void ImportBatches::held_durable(bool own_flush) {
  if (own_flush) make_durable(*committing_);
  held_ = HeldStep::Durable;
}

void ImportBatches::held_count(bool own_flush) {
  if (*held_ < HeldStep::Counted) write_count(*committing_, own_flush);
  else if (own_flush) base().sync();
  held_ = HeldStep::Counted;
}

void ImportBatches::held_known() {
  add_identities(*committing_);
  held_ = HeldStep::Known;
}

// The record is not emptied here: the forum's end erases it right after,
// and one left by a failure to erase it names a batch that counts, whose
// files are gone, which the next run finds so and lets go.
void ImportBatches::held_settled(bool own_flush) {
  if (committing_->erase && own_flush) {
    try {
      platform::sync_directory(committing_->dir);
    } catch (const platform::IoError& e) {
      committing_->record_failure = e.what();
    }
  }
  held_ = HeldStep::Settled;
}

// The steps of the held commit the pass did not take, each with its own
// flush as a commit of the forum alone makes them.
void ImportBatches::finish_held() {
  if (held_error_) std::rethrow_exception(held_error_);
  const bool sync = settings_.sync_to_disk;
  Committing& c = *committing_;
  if (*held_ < HeldStep::Durable) held_durable(sync);
  if (*held_ < HeldStep::Counted) held_count(sync);
  if (*held_ < HeldStep::Known) held_known();
  if (*held_ < HeldStep::Erased) {
    if (c.erase) erase_files(c);
    held_erased();
  }
  if (*held_ < HeldStep::Settled) held_settled(sync);
}

// Waits for the commit under way, or ends the one held, and takes in what it did.
void ImportBatches::finish_commit(FidoDirectory& dir) {
  if (held_) {
    try {
      finish_held();
    } catch (...) {
      // Block 0 may count the batch already: the record stays for the next run.
      held_.reset();
      commit_failed_ = true;
      committing_.reset();
      throw;
    }
    held_.reset();
    take_in(dir);
    return;
  }
  if (!commit_.valid()) return;
  try {
    commit_.get();
  } catch (...) {
    // Block 0 may count the batch already: the record stays for the next run.
    commit_failed_ = true;
    committing_.reset();
    throw;
  }
  take_in(dir);
}

void ImportBatches::take_in(FidoDirectory& dir) {
  Committing c = std::move(*committing_);
  committing_.reset();
  base().note_committed(c.numbers, c.end);
  committed_ = c.numbers;
  for (const Stored& st : c.files) pending_.erase(st.identity);
  if (!c.record_failure.empty()) {
    problem(c.record_failure);
    commit_failed_ = true;  // the record stays
  }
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
BaseHeader ImportBatches::next_after(const BaseHeader& now) {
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

}  // namespace ondrix::exchange
