#pragma once
#include <cstddef>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "runs/forum_pass.h"

namespace ondrix::exchange {

// The export flags of the messages written as files, cleared a batch at a
// time once a flush of their own has put the files and their names on the
// disk: no flag goes before its file. A batch goes to its flush as soon as
// the flush before it has ended, so the disk writes one batch while the
// next is made.
class ExportFlags {
 public:
  explicit ExportFlags(ForumPass& pass) : pass_(pass), settings_(pass.settings()), report_(pass.report()) {}
  // Whatever ends the run, a flush under way ends before the record goes.
  ~ExportFlags() {
    if (flush_.valid()) flush_.wait();
  }
  ExportFlags(const ExportFlags&) = delete;
  ExportFlags& operator=(const ExportFlags&) = delete;

  // The message at `host_offset` is written as a file; its flag waits.
  void add(std::uint64_t host_offset) { batch_.push_back(host_offset); }
  // A full batch goes to its flush.
  void hand_over_if_full() {
    if (batch_.size() >= settings_.batch_files) hand_over_when_free();
  }
  void finish_flush();
  // The last batches' flags cleared, not yet flushed (finish_all() does,
  // unless the pass flushes the base: base_flushed_by_pass()).
  void clear_all();
  // The flags cleared and on the disk, then the record goes.
  void finish_all();
  // Flags wait for a flush none has started: the forum can join a flush
  // of many forums.
  std::size_t waiting() const { return flush_.valid() ? 0 : batch_.size(); }
  // The files and the record are flushed by the pass (or that flush failed
  // with `failure`, when not empty): finish_all() flushes no more.
  void flushed_by_pass(std::string failure) {
    flushed_by_pass_ = true;
    pass_failure_ = std::move(failure);
  }
  // The cleared flags are flushed by the pass (or that flush failed with
  // `failure`, when not empty).
  void base_flushed_by_pass(std::string failure) {
    base_flushed_by_pass_ = true;
    base_failure_ = std::move(failure);
  }
  // finish_all() leaves the record for the pass to erase.
  void leave_record_to_pass() { record_left_to_pass_ = true; }
  // Nothing is left for the record to tell the next run.
  bool clean() const { return batch_.empty() && flushing_.empty() && !unfinished_; }

 private:
  void hand_over_when_free();
  void hand_over();
  std::future<void> start_flush();

  ForumPass& pass_;
  const RunSettings& settings_;
  ForumReport& report_;
  // Host offsets of the messages linked as files whose flags wait for a flush.
  std::vector<std::uint64_t> batch_;     // not yet in a flush
  std::vector<std::uint64_t> flushing_;  // in the flush under way
  std::future<void> flush_;
  bool unfinished_ = false;
  bool flushed_by_pass_ = false;
  bool cleared_all_ = false;
  bool base_flushed_by_pass_ = false;
  bool record_left_to_pass_ = false;
  std::string pass_failure_;
  std::string base_failure_;  // a flush or its flags failed: the record stays for the next run
};

}  // namespace ondrix::exchange
