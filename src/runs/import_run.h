#pragma once
#include <future>
#include <memory>
#include <vector>

#include "config/forum_record.h"
#include "runs/run_settings.h"
#include "runs/transfer_progress.h"

namespace ondrix::exchange {

// Moves the waiting .MSG files of one forum into its host message base.
// Never throws for a file problem: each is reported through `progress`
// (problem()) and counted in the tally; the run goes on where it can.
ForumTally import_forum(const config::ForumRecord& forum, const RunSettings& settings,
                        TransferProgress& progress);

// The import over many forums, committed together: each forum's messages
// are stored as it comes and its last batch held; then, for the forums held
// (a bounded group), their blocks and records are flushed once per file
// system, every block 0 written and flushed once, the files of all erased
// in one stream, their directories flushed once, and each forum's record
// let go, in the order added. A forum big enough for a commit of its own
// ends the group before it and goes on alone. A full group's commit goes
// on beside the work of the next group. Each forum's progress is held
// until it ends, so its calls come whole and in order.
class ImportPass {
 public:
  ImportPass(const RunSettings& settings, TransferProgress& progress);
  ~ImportPass();
  ImportPass(const ImportPass&) = delete;
  ImportPass& operator=(const ImportPass&) = delete;

  void add(const config::ForumRecord& forum);
  // Ends every forum held.
  void end_all();
  // The tallies of the forums ended since the last call, in the order added.
  std::vector<ForumTally> take_ended();

 private:
  struct Held;
  void end_group(bool in_background = false);
  void finish_committing();
  void end_forums(std::vector<std::unique_ptr<Held>>& forums);
  void commit_group(const std::vector<std::unique_ptr<Held>>& forums);
  void erase_group(const std::vector<Held*>& held);

  const RunSettings& settings_;
  TransferProgress& progress_;
  std::vector<std::unique_ptr<Held>> group_;
  std::size_t group_files_ = 0;
  // The group before, its commit under way on another thread (commit_done_).
  std::vector<std::unique_ptr<Held>> committing_;
  std::future<void> commit_done_;
  std::vector<ForumTally> ended_;
};

}  // namespace ondrix::exchange
