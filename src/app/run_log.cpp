#include "app/run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/batch_log.h"
#include "app/terminal_safe.h"

namespace ondrix::app {

std::string iso_local_time(std::time_t when) {
  std::tm t{};
  if (::localtime_r(&when, &t) == nullptr) return "0000-00-00T00:00:00+00:00";
  const long off = t.tm_gmtoff;
  const long minutes = (off < 0 ? -off : off) / 60;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, off < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return buf;
}

RunLog::RunLog(exchange::TransferProgress& inner, const std::string& path, std::function<std::time_t()> clock)
    : inner_(inner), path_(path), clock_(std::move(clock)) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd_ < 0) failure_ = "cannot open the log " + path + ": " + std::strerror(errno);
}

RunLog::~RunLog() {
  if (fd_ >= 0) ::close(fd_);
}

void RunLog::line(std::string_view text) {
  if (fd_ < 0) return;
  // One write a line, so that lines of runs side by side never mix.
  const std::string out = iso_local_time(clock_()) + " " + terminal_safe(text) + "\n";
  const ssize_t n = ::write(fd_, out.data(), out.size());
  if (n != static_cast<ssize_t>(out.size())) {
    if (failure_.empty())
      failure_ = "cannot write the log " + path_ + ": " + (n < 0 ? std::strerror(errno) : "short write");
    ::close(fd_);
    fd_ = -1;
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
