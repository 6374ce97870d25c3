#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "config/forum_record.h"
#include "runs/transfer_progress.h"

namespace ondrix::exchange {

// What one forum's run tells: its tally, and each problem counted and passed
// on with the forum's name in front.
class ForumReport {
 public:
  ForumReport(TransferProgress& progress, std::string area_name)
      : progress_(progress), area_(std::move(area_name)) {}

  TransferProgress& progress() { return progress_; }
  ForumTally& tally() { return tally_; }
  void problem(std::string_view what);
  // Passed on like a problem, but no failure of the run.
  void note(std::string_view what);

 private:
  TransferProgress& progress_;
  std::string area_;
  ForumTally tally_;
};

// One forum's run between progress.begin() and progress.end(). Whatever
// `body` throws becomes a problem of that forum, so the pass goes on.
ForumTally run_forum(TransferKind kind, const config::ForumRecord& forum, TransferProgress& progress,
                     const std::function<void(ForumReport&)>& body);

}  // namespace ondrix::exchange
