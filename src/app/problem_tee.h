#pragma once
#include <string>
#include <vector>

#include "runs/transfer_progress.h"

namespace ondrix::app {

// Passes everything on to the window and keeps each problem, so that the
// list can be printed on standard error once the terminal is given back
// (the window shows a problem only until the next one).
class ProblemTee : public exchange::TransferProgress {
 public:
  explicit ProblemTee(exchange::TransferProgress& inner) : inner_(inner) {}

  void begin(exchange::TransferKind kind, std::string_view area_name) override { inner_.begin(kind, area_name); }
  void importing(const exchange::ImportItem& item) override { inner_.importing(item); }
  void scanning(const exchange::ExportItem& item) override { inner_.scanning(item); }
  void exporting(std::uint32_t file_number) override { inner_.exporting(file_number); }
  void problem(std::string_view message) override {
    problems_.emplace_back(message);
    inner_.problem(message);
  }
  void end(const exchange::ForumTally& tally) override { inner_.end(tally); }
  void waiting() override { inner_.waiting(); }

  const std::vector<std::string>& problems() const { return problems_; }

 private:
  exchange::TransferProgress& inner_;
  std::vector<std::string> problems_;
};

}  // namespace ondrix::app
