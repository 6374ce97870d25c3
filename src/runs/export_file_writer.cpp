#include "runs/export_file_writer.h"

#include <algorithm>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/io_error.h"

namespace ondrix::exchange {
namespace {

// Files waiting to be made for each hand at work before another joins.
constexpr std::size_t kQueuedPerHand = 4;

ExportedFile entry_of(const ExportFileWriter::Message& message, const platform::PendingFile& file,
                      std::uint32_t number) {
  ExportedFile entry;
  entry.host_offset = message.host_offset;
  entry.host_number = message.host_number;
  entry.stamp = file.stamp();
  entry.file_number = number;
  return entry;
}

}  // namespace


ExportFileWriter::ExportFileWriter(FidoDirectory& dir, IntentFile& intent, std::uint64_t first_number,
                                   WorkerPool& pool, unsigned threads, std::size_t most_held, bool flush)
    : dir_(dir),
      intent_(intent),
      next_number_(first_number),
      most_threads_(std::max(threads, 1u)),
      most_waiting_(4 * most_threads_),
      most_held_(std::max<std::size_t>(most_held, 1)),
      hold_(most_held_),
      flush_(flush),
      next_entry_(first_number),
      pool_(pool) {}

ExportFileWriter::~ExportFileWriter() {
  std::unique_lock<std::mutex> lock(mutex_);
  closing_ = true;
  to_make_.clear();
  idle_.wait(lock, [&] { return hands_ == 0; });
}

std::vector<std::uint8_t> ExportFileWriter::buffer() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (spare_.empty()) return {};
  std::vector<std::uint8_t> b = std::move(spare_.back());
  spare_.pop_back();
  b.clear();
  return b;
}

void ExportFileWriter::write(Message message) {
  auto slot = std::make_unique<Slot>();
  slot->message = std::move(message);
  bool more_hands = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    to_make_.push_back(slot.get());
    // Hands join as the work calls for them: a forum with a few messages
    // to send takes one, which is woken once (a wake costs about what a
    // small file does).
    more_hands = hands_ < most_threads_ && (hands_ == 0 || to_make_.size() > kQueuedPerHand * hands_);
    if (more_hands) ++hands_;
  }
  in_order_.push_back(std::move(slot));
  if (more_hands) pool_.submit([this] { work(); });
  take_ready(most_waiting_);
}

std::vector<ExportFileWriter::Outcome> ExportFileWriter::take_outcomes(bool wait_all) {
  if (wait_all) take_ready(0);
  return std::exchange(outcomes_, {});
}

std::size_t ExportFileWriter::unmade() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(in_order_.begin(), in_order_.end(), [](const std::unique_ptr<Slot>& slot) { return !slot->ready; }));
}

void ExportFileWriter::wait_made() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (const std::unique_ptr<Slot>& slot : in_order_) ready_.wait(lock, [&] { return slot->ready; });
}

void ExportFileWriter::release_buffers() {
  const std::lock_guard<std::mutex> lock(mutex_);
  keep_spares_ = false;
  std::vector<std::vector<std::uint8_t>>().swap(spare_);
  // The files made already; the rest give theirs back as they are made.
  for (const std::unique_ptr<Slot>& slot : in_order_)
    if (slot->ready) std::vector<std::uint8_t>().swap(slot->message.bytes);
}

// Holds the oldest files while they are ready, and waits for them while
// more than `keep_waiting` are on the way; a full hold is named.
void ExportFileWriter::take_ready(std::size_t keep_waiting) {
  while (!in_order_.empty()) {
    Slot& oldest = *in_order_.front();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!oldest.ready) {
        if (in_order_.size() <= keep_waiting) break;
        ready_.wait(lock, [&] { return oldest.ready; });
      }
    }
    if (oldest.failure) std::rethrow_exception(oldest.failure);
    hold(oldest);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (keep_spares_ && spare_.size() < most_waiting_) spare_.push_back(std::move(oldest.message.bytes));
    }
    std::vector<std::uint8_t>().swap(oldest.message.bytes);
    held_.push_back(std::move(in_order_.front()));
    in_order_.pop_front();
    if (held_.size() >= hold_) name_held(false);
  }
  put_on_record();
}

// A file made is to be linked as the first number free; its entry goes on
// record with those of the other files taken in at the same time.
void ExportFileWriter::hold(Slot& slot) {
  if (!slot.file) return;
  try {
    slot.number = dir_.first_free(next_entry_);
  } catch (const platform::IoError& e) {
    slot.error = e.what();
    slot.file.reset();
    return;
  }
  const auto entry = entry_of(slot.message, *slot.file, slot.number).encode();
  entries_.insert(entries_.end(), entry.begin(), entry.end());
  entries_of_.push_back(&slot);
  next_entry_ = std::uint64_t{slot.number} + 1;
}

// One write for the entries of the files held since the last: a file whose
// entry could not be written is never named.
void ExportFileWriter::put_on_record() {
  if (entries_of_.empty()) return;
  try {
    intent_.append(entries_);
  } catch (const platform::IoError& e) {
    for (Slot* slot : entries_of_) {
      slot->error = e.what();
      slot->file.reset();
    }
  }
  entries_.clear();
  entries_of_.clear();
}

void ExportFileWriter::name_held(bool record_on_disk) {
  put_on_record();
  if (held_.empty()) return;
  const bool any_file = std::any_of(held_.begin(), held_.end(), [](const auto& slot) { return slot->file.has_value(); });
  if (flush_ && !record_on_disk && any_file) {
    intent_.sync();
    // A record made for a flush of many forums has its name flushed here
    // when this forum ends up flushing alone.
    if (!record_name_flushed_) platform::sync_directory(platform::directory_of(intent_.path()));
  }
  record_name_flushed_ = true;
  for (std::unique_ptr<Slot>& slot : held_) name(*slot);
  held_.clear();
}

void ExportFileWriter::name(Slot& slot) {
  Outcome outcome;
  outcome.host_offset = slot.message.host_offset;
  if (!slot.file) {
    outcome.error = slot.error;
  } else {
    try {
      // A number other than the one on record (taken meanwhile) goes on
      // record, and on the disk, before its link: a run cut off after it
      // finds the file and clears the flag instead of writing it again.
      const std::uint32_t written =
          dir_.link_new(std::max<std::uint64_t>(next_number_, slot.number), *slot.file, [&](std::uint32_t n) {
            if (n == slot.number) return;
            intent_.append(entry_of(slot.message, *slot.file, n).encode());
            if (flush_) intent_.sync();
          });
      next_number_ = std::uint64_t{written} + 1;
      slot.file->close();
      outcome.file_number = written;
    } catch (const platform::IoError& e) {
      outcome.error = e.what();
    }
    slot.file.reset();
  }
  outcomes_.push_back(std::move(outcome));
}

// One hand on a pool thread: makes files while there are any to make, then
// gives the thread back (it never waits for work on the pool's time).
void ExportFileWriter::work() {
  for (;;) {
    Slot* slot = nullptr;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (closing_ || to_make_.empty()) {
        --hands_;
        idle_.notify_all();
        return;
      }
      slot = to_make_.front();
      to_make_.pop_front();
    }
    // The caller looks at the slot only once it is ready.
    try {
      slot->file.emplace(dir_.path(), slot->message.bytes);
    } catch (const platform::IoError& e) {
      slot->error = e.what();
    } catch (...) {
      slot->failure = std::current_exception();
    }
    std::vector<std::uint8_t> spent;  // no spares kept: the bytes go as the file is made
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!keep_spares_) spent = std::move(slot->message.bytes);
      slot->ready = true;
    }
    ready_.notify_one();
  }
}

}  // namespace ondrix::exchange
