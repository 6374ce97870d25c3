#pragma once
#include <memory>
#include <string>

#include "runs/transfer_progress.h"
#include "screen/screen.h"
#include "screen/window.h"

namespace ondrix::exchange {

// The pop-up transfer status window (columns 20 to 60, rows 7 to 23) that
// shows each forum's run on the full screen.
class TransferWindow : public TransferProgress {
 public:
  explicit TransferWindow(screen::Screen& screen);
  ~TransferWindow() override;

  void begin(TransferKind kind, std::string_view area_name) override;
  void importing(const ImportItem& item) override;
  void scanning(const ExportItem& item) override;
  void exporting(std::uint32_t file_number) override;
  void problem(std::string_view message) override;
  void end(const ForumTally& tally) override;
  void waiting() override;

 private:
  void write_row(int row, std::uint8_t attr, std::string_view text);
  void write_names(std::string_view from, std::string_view to, std::string_view subject);
  void write_number(std::string_view label, std::uint64_t number);
  void write_counter(std::int64_t number, std::int64_t of);
  void write_bar(std::uint64_t cells);
  void show();

  screen::Screen& screen_;
  std::unique_ptr<screen::Window> window_;
  TransferKind kind_ = TransferKind::Import;
  std::string area_;
  bool unseen_ = false;  // the window as it stands has not been in a frame yet
};

}  // namespace ondrix::exchange
