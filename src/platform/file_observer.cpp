/*
 * Keeps one process-wide observer pointer and passes it each reported step; with none installed, a
 * report costs a load and a branch.
 */
#include "platform/file_observer.h"

#include <atomic>

namespace ondrix::platform {
namespace {
std::atomic<FileObserver*> g_observer{nullptr};
}

void set_file_observer(FileObserver* observer) { g_observer.store(observer); }

void observe(FileStep step, const std::string& path, std::uint64_t offset, std::uint64_t length) {
  if (FileObserver* o = g_observer.load(std::memory_order_relaxed)) o->step(step, path, offset, length);
}

}  // namespace ondrix::platform
