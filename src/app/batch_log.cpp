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
// with ", <l> left" (files not taken this time) and ", <d> dupes" behind
// when they are not zero.
std::string tally_line(exchange::TransferKind kind, std::string_view area, const exchange::ForumTally& tally) {
  std::string line;
  if (kind == exchange::TransferKind::Import)
    line.append("IN  ").append(area).append(": ").append(std::to_string(tally.imported)).append(" imported, ");
  else
    line.append("OUT ").append(area).append(": ").append(std::to_string(tally.exported)).append(" exported, ");
  line.append(std::to_string(tally.failed)).append(" failed");
  if (tally.left != 0) line.append(", ").append(std::to_string(tally.left)).append(" left");
  if (tally.dupes != 0) line.append(", ").append(std::to_string(tally.dupes)).append(" dupes");
  return line;
}

void BatchLog::end(const exchange::ForumTally& tally) { out_ << tally_line(kind_, area_, tally) << std::endl; }

}  // namespace ondrix::app
