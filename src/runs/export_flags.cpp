#include "runs/export_flags.h"

#include <chrono>
#include <string>

#include "platform/atomic_file.h"
#include "platform/io_error.h"

namespace ondrix::exchange {
namespace {

// A flush that has not ended yet holds the batch behind it no longer than
// this many batches: then the run waits for it.
constexpr std::size_t kMostBatchesWaiting = 16;

}  // namespace

// Hands the batch just linked to a flush of its own, which runs while the
// next batch is written, once the flags of the batch before are cleared.
// A batch goes to a flush as soon as the flush before it has ended; the
// disk writes one batch while the next is made.
void ExportFlags::hand_over_when_free() {
  const bool busy = flush_.valid() && flush_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
  if (busy && batch_.size() < kMostBatchesWaiting * settings_.batch_files) return;
  hand_over();
}

void ExportFlags::hand_over() {
  finish_flush();
  if (batch_.empty()) return;
  pass_.first_flush();
  flushing_ = std::move(batch_);
  batch_.clear();
  flush_ = start_flush();
}

std::future<void> ExportFlags::start_flush() {
  // Nothing to wait for: no hand-off to a thread.
  if (flushed_by_pass_ || !settings_.sync_to_disk) {
    std::promise<void> done;
    if (pass_failure_.empty())
      done.set_value();
    else
      done.set_exception(std::make_exception_ptr(platform::IoError(pass_failure_)));
    return done.get_future();
  }
  return pass_.pool().run([this, path = pass_.dir().path()] {
    pass_.record().sync();
    platform::flush_new_files(path);
  });
}

// Waits for the flush of the batch handed over, then clears its flags: no
// flag goes before its file and name are on the disk.
void ExportFlags::finish_flush() {
  if (!flush_.valid()) return;
  std::vector<std::uint64_t> done = std::move(flushing_);
  flushing_.clear();
  report_.tally().exported += static_cast<std::uint32_t>(done.size());
  try {
    flush_.get();
  } catch (const platform::IoError& e) {
    unfinished_ = true;
    throw platform::IoError(std::string(e.what()) + "; " + std::to_string(done.size()) +
                            " messages written keep their export flags until the next run");
  }
  std::size_t cleared = 0;
  try {
    for (const std::uint64_t at : done) {
      pass_.base().clear_export_flag(at);
      ++cleared;
    }
  } catch (const platform::IoError& e) {
    unfinished_ = true;
    throw platform::IoError(std::string(e.what()) + "; " + std::to_string(done.size() - cleared) +
                            " messages written keep their export flags until the next run");
  }
}

void ExportFlags::clear_all() {
  if (cleared_all_) return;
  cleared_all_ = true;
  // The last batch's flush starts at once, beside one still under way:
  // the disk is not left idle while that one's flags are cleared.
  std::future<void> last_flush;
  if (!batch_.empty()) last_flush = start_flush();
  finish_flush();
  if (last_flush.valid()) {
    flushing_ = std::move(batch_);
    batch_.clear();
    flush_ = std::move(last_flush);
    finish_flush();
  }
}

// The last batches, then the flags onto the disk; the record goes after.
void ExportFlags::finish_all() {
  clear_all();
  if (base_flushed_by_pass_ && !base_failure_.empty()) {
    unfinished_ = true;  // the cleared flags may not be on the disk
    throw platform::IoError(base_failure_);
  }
  if (settings_.sync_to_disk && !base_flushed_by_pass_) {
    try {
      pass_.base().sync();
    } catch (const platform::IoError&) {
      unfinished_ = true;
      throw;
    }
  }
  if (!record_left_to_pass_) pass_.record().remove();
}

}  // namespace ondrix::exchange
