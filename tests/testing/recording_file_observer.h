#pragma once
// Records the platform's file steps (writes, truncations, syncs, links,
// erases), in order and from every thread, for tests of what reaches the
// disk before what. Installed for its lifetime.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_observer.h"

namespace ondrix::testing {

struct RecordedStep {
  platform::FileStep step;
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

class RecordingFileObserver : public platform::FileObserver {
 public:
  // `before` (optional) runs ahead of each step, with its 0-based place in
  // the run: a test can end the process there, as a kill would.
  explicit RecordingFileObserver(std::function<void(std::size_t)> before = {}) : before_(std::move(before)) {
    platform::set_file_observer(this);
  }
  ~RecordingFileObserver() override { platform::set_file_observer(nullptr); }
  RecordingFileObserver(const RecordingFileObserver&) = delete;
  RecordingFileObserver& operator=(const RecordingFileObserver&) = delete;

  void step(platform::FileStep step, const std::string& path, std::uint64_t offset, std::uint64_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (before_) before_(steps_.size());
    steps_.push_back({step, path, offset, length});
  }

  std::vector<RecordedStep> steps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return steps_;
  }

 private:
  mutable std::mutex mutex_;
  std::function<void(std::size_t)> before_;
  std::vector<RecordedStep> steps_;
};

}  // namespace ondrix::testing
