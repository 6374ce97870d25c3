/*
 * Writes a time-stamped line for each problem and each finished forum while handing the calls on
 * to the wrapped receiver. begin() stores the kind and area that end() needs for its tally line,
 * so the two must come in that order. After a failed open or write the file stays closed and later
 * lines are dropped, but the receiver still gets its calls.
 */
#include "app/run_log.h"

#include <cstdio>

#include "app/batch_log.h"
#include "app/terminal_safe.h"

namespace ondrix::app {
namespace {

// "cannot open <path>: why" names the file; "the log" says what it is to us.
std::string about_the_log(std::string message, const std::string& path) {
  const auto at = message.find(path);
  // A message that does not contain the path stays unchanged.
  if (at != std::string::npos) message.insert(at, "the log ");
  return message;
}

}  // namespace

std::string iso_local_time(std::time_t when) {
  std::tm t{};
  if (::localtime_r(&when, &t) == nullptr) return "0000-00-00T00:00:00+00:00";
  const long off = t.tm_gmtoff;
  // The sign is printed apart, so the division works on a positive number: -18000 seconds gives
  // 300 minutes, hence -05:00.
  const long minutes = (off < 0 ? -off : off) / 60;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, off < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return buf;
}

RunLog::RunLog(exchange::TransferProgress& inner, const std::string& path, std::function<std::time_t()> clock)
    : inner_(inner), path_(path), clock_(std::move(clock)) {
  try {
    file_ = platform::File::open_own(path, platform::File::Own::Append);
  } catch (const platform::IoError& e) {
    written_ = fail(about_the_log(e.what(), path_));
  }
}

void RunLog::line(std::string_view text) {
  if (!file_.is_open()) return;
  // One write a line, so that lines of runs side by side never mix.
  const std::string out = iso_local_time(clock_()) + " " + terminal_safe(text) + "\n";
  try {
    file_.append(std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
  } catch (const platform::IoError& e) {
    if (written_) written_ = fail(about_the_log(e.what(), path_));
    // An empty File makes later calls return at the top, so a broken log is not tried again.
    file_ = platform::File();
  }
}

void RunLog::begin(exchange::TransferKind kind, std::string_view area_name) {
  kind_ = kind;
  area_ = area_name;
  inner_.begin(kind, area_name);
}

void RunLog::problem(std::string_view message) {
  line(message);
  inner_.problem(message);
}

void RunLog::end(const exchange::ForumTally& tally) {
  line(tally_line(kind_, area_, tally));
  inner_.end(tally);
}

}  // namespace ondrix::app
