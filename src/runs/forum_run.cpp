/*
 * Brackets one forum's work: run_forum() hands the body a fresh report and turns a std::exception
 * into a counted problem, so that progress.end() still follows begin().
 */
#include "runs/forum_run.h"

#include <exception>

namespace ondrix::exchange {

void ForumReport::problem(std::string_view what) {
  ++tally_.failed;
  progress_.problem("Forum " + area_ + ": " + std::string(what));
}

void ForumReport::note(std::string_view what) {
  progress_.problem("Forum " + area_ + ": " + std::string(what));
}

ForumTally run_forum(TransferKind kind, const config::ForumRecord& forum, TransferProgress& progress,
                     const std::function<void(ForumReport&)>& body) {
  ForumReport report(progress, forum.area_name());
  progress.begin(kind, forum.area_name());
  try {
    body(report);
  } catch (const std::exception& e) {
    // What the body tallied before it threw is kept.
    report.problem(e.what());
  }
  progress.end(report.tally());
  return report.tally();
}

}  // namespace ondrix::exchange
