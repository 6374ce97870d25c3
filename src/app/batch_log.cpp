#include "app/batch_log.h"

#include <cstdio>

namespace ondrix::app {
namespace {

// Names and messages may carry bytes from files; control bytes are written as
// \xNN so a log viewed on a terminal can never drive it.
std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void BatchLog::begin(exchange::TransferKind kind, std::string_view area_name) {
  kind_ = kind;
  area_ = printable(area_name);
}

void BatchLog::importing(const exchange::ImportItem&) {}
void BatchLog::scanning(const exchange::ExportItem&) {}
void BatchLog::exporting(std::uint32_t) {}

void BatchLog::problem(std::string_view message) {
  err_ << "ondrix: " << printable(message) << std::endl;
}

// One line per forum, fixed words so cron mail can be grepped:
//   IN  <area>: <n> imported, <f> failed
//   OUT <area>: <n> exported, <f> failed
void BatchLog::end(const exchange::ForumTally& tally) {
  if (kind_ == exchange::TransferKind::Import)
    out_ << "IN  " << area_ << ": " << tally.imported << " imported, ";
  else
    out_ << "OUT " << area_ << ": " << tally.exported << " exported, ";
  out_ << tally.failed << " failed" << std::endl;
}

}  // namespace ondrix::app
