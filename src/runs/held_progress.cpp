/*
 * Holds back a forum's progress under two flags: shown_ lets through everything but the end, live_
 * the end as well. go_live() raises both and replays what was kept: begin, latest items, problems,
 * then the tally.
 */
#include "runs/held_progress.h"

namespace ondrix::exchange {

void HeldProgress::begin(TransferKind kind, std::string_view area_name) {
  kind_ = kind;
  area_ = area_name;
  if (shown_) inner_.begin(kind, area_name);
}

void HeldProgress::importing(const ImportItem& item) {
  if (shown_) inner_.importing(item);
  else imported_ = item;
}

void HeldProgress::scanning(const ExportItem& item) {
  if (shown_) inner_.scanning(item);
  else scanned_ = item;
}

void HeldProgress::exporting(std::uint32_t file_number) {
  if (shown_) inner_.exporting(file_number);
  else last_file_ = file_number;
}

void HeldProgress::problem(std::string_view message) {
  if (shown_) inner_.problem(message);
  else problems_.emplace_back(message);
}

void HeldProgress::end(const ForumTally& tally) {
  if (live_) inner_.end(tally);
  else tally_ = tally;
}

void HeldProgress::waiting() {
  if (first_wait_) {
    const std::function<void()> hook = std::move(first_wait_);
    // Emptied before the call, so the hook runs once even if it leads back here.
    first_wait_ = nullptr;
    hook();
  }
  inner_.waiting();
}

void HeldProgress::go_live() {
  if (live_) return;
  live_ = true;
  if (!shown_) {
    shown_ = true;
    inner_.begin(kind_, area_);
    if (imported_) inner_.importing(*imported_);
    if (scanned_) inner_.scanning(*scanned_);
    if (last_file_ != 0) inner_.exporting(last_file_);
    for (const std::string& p : problems_) inner_.problem(p);
    problems_.clear();
  }
  // If the forum has not ended yet, there is no tally to tell, and end() passes it on itself
  // later.
  if (tally_) inner_.end(*tally_);
}

}  // namespace ondrix::exchange
