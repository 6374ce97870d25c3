#pragma once
// A disk that fails the file steps a test picks, as a real one reports an
// error: every step the platform's file services take passes the step
// observer first, so failing it there fails the step itself, untaken. Like a
// fake file system that fails on request, with the real one underneath.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_observer.h"
#include "platform/io_error.h"
#include "testing/recording_file_observer.h"

namespace ondrix::testing {

class FaultyDisk : public platform::FileObserver {
 public:
  // `fails(at, step)` is asked before each step (`at` 0-based, in the order
  // taken); true fails it with EIO.
  using Rule = std::function<bool(std::size_t at, const RecordedStep& step)>;

  explicit FaultyDisk(Rule fails) : fails_(std::move(fails)) { platform::set_file_observer(this); }
  // Fails step `at` alone.
  static Rule only_step(std::size_t at) {
    return [at](std::size_t n, const RecordedStep&) { return n == at; };
  }
  ~FaultyDisk() override { platform::set_file_observer(nullptr); }
  FaultyDisk(const FaultyDisk&) = delete;
  FaultyDisk& operator=(const FaultyDisk&) = delete;

  void step(platform::FileStep step, const std::string& path, std::uint64_t offset, std::uint64_t length) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    const RecordedStep s{step, path, offset, length};
    const std::size_t at = steps_.size();
    steps_.push_back(s);
    if (!fails_(at, s)) return;
    failed_.push_back(s);
    throw platform::IoError("cannot write " + path + ": " + std::strerror(EIO) + " (a failure the test made)", EIO);
  }

  std::vector<RecordedStep> steps() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return steps_;
  }
  std::vector<RecordedStep> failed() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
  }

 private:
  mutable std::mutex mutex_;
  Rule fails_;
  std::vector<RecordedStep> steps_;
  std::vector<RecordedStep> failed_;
};

}  // namespace ondrix::testing
