#include "app/batch_log.h"

#include "app/terminal_safe.h"

namespace ondrix::app {

// Names and messages carry bytes from files: terminal_safe() keeps a log read
// on a terminal from ever being driven by them (C0 and 8-bit C1 controls alike).
void BatchLog::begin(exchange::TransferKind kind, std::string_view area_name) {
  kind_ = kind;
  area_ = terminal_safe(area_name);
}

void BatchLog::importing(const exchange::ImportItem&) {}
void BatchLog::scanning(const exchange::ExportItem&) {}
void BatchLog::exporting(std::uint32_t) {}

void BatchLog::problem(std::string_view message) {
  err_ << "ondrix: " << terminal_safe(message) << std::endl;
}

// One line per forum, fixed words so cron mail can be grepped:
//   IN  <area>: <n> imported, <f> failed
//   OUT <area>: <n> exported, <f> failed
// and, when an import left files a writer still held, ", <l> left".
void BatchLog::end(const exchange::ForumTally& tally) {
  if (kind_ == exchange::TransferKind::Import)
    out_ << "IN  " << area_ << ": " << tally.imported << " imported, ";
  else
    out_ << "OUT " << area_ << ": " << tally.exported << " exported, ";
  out_ << tally.failed << " failed";
  if (tally.left > 0) out_ << ", " << tally.left << " left";
  out_ << std::endl;
}

}  // namespace ondrix::app
