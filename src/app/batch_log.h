#pragma once
#include <ostream>
#include <string>

#include "runs/transfer_progress.h"

namespace ondrix::app {

// The one plain line of a forum's run; `area` already made terminal-safe.
std::string tally_line(exchange::TransferKind kind, std::string_view area, const exchange::ForumTally& tally);

// The plain report of a run without a terminal: one line per forum on `out`
// saying how many messages went which way, each problem on `err`.
class BatchLog : public exchange::TransferProgress {
 public:
  BatchLog(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  void begin(exchange::TransferKind kind, std::string_view area_name) override;
  void importing(const exchange::ImportItem& item) override;
  void scanning(const exchange::ExportItem& item) override;
  void exporting(std::uint32_t file_number) override;
  void problem(std::string_view message) override;
  void end(const exchange::ForumTally& tally) override;

 private:
  std::ostream& out_;
  std::ostream& err_;
  exchange::TransferKind kind_ = exchange::TransferKind::Import;
  std::string area_;
};

}  // namespace ondrix::app
