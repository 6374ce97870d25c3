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

// The export over many forums, one flush for them all: each forum's files
// are written as it comes, then the forums held (a bounded group) are
// flushed once per file system, and each one's flags cleared and its record
// let go, in the order added. A forum big enough for flushes of its own ends
// the group before it and goes on alone. Each forum's progress is held until
// it ends, so its calls come whole and in order.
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
  void end_group();
  std::vector<std::string> flush_group();
  // Waits for the records of the group ended last to go, then lets its
  // bases go.
  void let_go_retired();
  WorkerPool& pool_of_run();

  const RunSettings& settings_;
  TransferProgress& progress_;
  std::vector<std::unique_ptr<Held>> group_;
  std::size_t group_waiting_ = 0;
  std::size_t group_held_ = 0;  // files made that wait unnamed
  // Each forum's file systems (FidoNet directory, record) while the group ends.
  std::vector<std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>> devices_;
  std::vector<ForumTally> ended_;
  std::vector<ForumPass::Leftover> retired_;  // of forums ended, their records going
  std::vector<ForumFileIds> retired_ids_;     // their files
  std::future<void> retiring_;
  std::unique_ptr<WorkerPool> own_pool_;  // without a pool in the settings
};

}  // namespace ondrix::exchange
