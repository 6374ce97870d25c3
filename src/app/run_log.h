#pragma once
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/result.h"
#include "runs/transfer_progress.h"

namespace ondrix::app {

// Passes everything on to `inner` and appends to the log file, with a local
// ISO 8601 time stamp, the plain line of every forum and every problem. The
// log is one of Ondrix's own files (platform::File::open_own): never written
// through a link, nor to a FIFO. A log that cannot be opened or written does
// not stop the run: the first failure is kept for the caller to report.
class RunLog : public exchange::TransferProgress {
 public:
  RunLog(exchange::TransferProgress& inner, const std::string& path,
         std::function<std::time_t()> clock = [] { return std::time(nullptr); });
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  void begin(exchange::TransferKind kind, std::string_view area_name) override;
  void importing(const exchange::ImportItem& item) override { inner_.importing(item); }
  void scanning(const exchange::ExportItem& item) override { inner_.scanning(item); }
  void exporting(std::uint32_t file_number) override { inner_.exporting(file_number); }
  void problem(std::string_view message) override;
  void end(const exchange::ForumTally& tally) override;

  // A line of its own, such as a failure the run met outside any forum.
  void line(std::string_view text);
  // Every line written, or why the log could not be (the first failure).
  const Result<void>& written() const { return written_; }

 private:
  exchange::TransferProgress& inner_;
  std::string path_;
  std::function<std::time_t()> clock_;
  platform::File file_;
  Result<void> written_;
  exchange::TransferKind kind_ = exchange::TransferKind::Import;
  std::string area_;
};

// "2026-12-22T10:13:30+01:00": local time with its offset.
std::string iso_local_time(std::time_t when);

}  // namespace ondrix::app
