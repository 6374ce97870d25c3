#pragma once
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/forum_record.h"
#include "runs/run_settings.h"
#include "runs/transfer_progress.h"
#include "runs/forum_pass.h"
#include "runs/worker_pool.h"

namespace ondrix::exchange {

// Writes every host message of one forum flagged "E" as a new .MSG file and
// clears its flag. File problems are reported through `progress`, never thrown.
ForumTally export_forum(const config::ForumRecord& forum, const RunSettings& settings,
                        TransferProgress& progress);

// The export over many forums, a flush for many: each forum's files are
// written as it comes; the forums held (a bounded group) then take their
// steps (files named, flags cleared, record let go), one flush per file
// system before each, a flush serving the steps of three groups at once.
// They end in the order added. A forum big enough for flushes of its own
// ends every forum before it and goes on alone. Each forum's progress is
// held until it ends, so its calls come whole and in order.
class ExportPass {
 public:
  ExportPass(const RunSettings& settings, TransferProgress& progress);
  ~ExportPass();
  ExportPass(const ExportPass&) = delete;
  ExportPass& operator=(const ExportPass&) = delete;

  void add(const config::ForumRecord& forum);
  // Ends every forum held.
  void end_all();
  // The tallies of the forums ended since the last call, in the order added.
  std::vector<ForumTally> take_ended();

 private:
  struct Held;
  using Forums = std::vector<std::unique_ptr<Held>>;
  // The group joins the forums in flight, which take a step.
  void end_group();
  // The group and every forum in flight end.
  void end_held();
  void step_forward();
  std::vector<Held*> waiting_in_flight() const;
  static std::vector<Held*> waiting_of(const Forums& forums);
  void finish_flush();
  void make_records(const std::vector<Held*>& forums);
  void tell_made();
  void take_steps();
  bool in_flight() const;
  void flush_forums(const std::vector<Held*>& forums);
  // Waits for the records of the forums ended last to go, then lets their
  // bases go.
  void let_go_retired();
  WorkerPool& pool_of_run();

  const RunSettings& settings_;
  TransferProgress& progress_;
  Forums group_;  // being added
  std::size_t group_waiting_ = 0;
  std::size_t group_held_ = 0;  // files made that wait unnamed
  // In flight, each stage one flush behind the one before.
  Forums to_name_;   // files on record: named after the next flush
  Forums to_clear_;  // files named: flags cleared after the next flush
  Forums to_end_;    // flags cleared: ended after the next flush
  std::vector<ForumTally> ended_;
  std::vector<ForumPass::Leftover> retired_;  // of forums ended, their records going
  std::vector<ForumFileIds> retired_ids_;     // their files
  std::future<void> retiring_;
  std::future<void> flushing_;  // the flush for the forums in flight, under way
  std::unique_ptr<WorkerPool> own_pool_;  // without a pool in the settings
};

}  // namespace ondrix::exchange
