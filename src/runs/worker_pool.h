#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace ondrix::exchange {

// The threads a run hands its background work to: made as the work first
// calls for them, up to `most`, and kept for every forum after, so a forum
// with a few messages pays for no thread of its own. A task must end
// without waiting for a task queued after it (it may wait only for tasks
// already running), so that the pool can never be all taken by waiters.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned most);
  // Runs what is queued still, then joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);
  // `task` on the pool; the future gives back what it threw.
  std::future<void> run(std::function<void()> task);

  // Runs `each(i)` for every i below `count` on this thread and up to
  // `helpers` pool threads beside it, and returns once all are done. A
  // helper still queued when the work is done does nothing, so this may be
  // called from a task on the pool. `each` must not throw.
  void for_each(std::size_t count, unsigned helpers, const std::function<void(std::size_t)>& each);

  unsigned most() const { return most_; }

 private:
  void serve();

  const unsigned most_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  unsigned idle_ = 0;
  bool closing_ = false;
};

}  // namespace ondrix::exchange
