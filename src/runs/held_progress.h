#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runs/transfer_progress.h"

namespace ondrix::exchange {

// A forum's progress held while the forum waits for its pass's flush, then
// told on as it went: the lines come one per forum in list order, each with
// the tally the forum ended with. The first forum of a group is shown as it
// goes, all but its end; of the others only the latest item is kept, so a
// forum held costs the same memory whatever it holds.
class HeldProgress final : public TransferProgress {
 public:
  explicit HeldProgress(TransferProgress& inner) : inner_(inner) {}

  // Everything but the end passes on as it comes.
  void show_as_it_goes() { shown_ = true; }

  void begin(TransferKind kind, std::string_view area_name) override;
  void importing(const ImportItem& item) override;
  void scanning(const ExportItem& item) override;
  void exporting(std::uint32_t file_number) override;
  void problem(std::string_view message) override;
  void end(const ForumTally& tally) override;
  void waiting() override;
  // `hook` runs at the first wait for a base another process holds.
  void on_first_wait(std::function<void()> hook) { first_wait_ = std::move(hook); }

  // Tells what was held, then passes everything on as it comes.
  void go_live();

 private:
  TransferProgress& inner_;
  bool shown_ = false;
  bool live_ = false;
  TransferKind kind_ = TransferKind::Export;
  std::string area_;
  std::optional<ImportItem> imported_;
  std::optional<ExportItem> scanned_;
  std::uint32_t last_file_ = 0;
  std::vector<std::string> problems_;
  std::optional<ForumTally> tally_;
  std::function<void()> first_wait_;
};

}  // namespace ondrix::exchange
