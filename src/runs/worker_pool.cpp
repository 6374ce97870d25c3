/*
 * Runs queued tasks in order of arrival on threads that submit() starts when the queue outgrows
 * the idle ones. run() carries a task's end or exception to a future through the same queue.
 * for_each() lets caller and helpers draw indexes from one atomic counter, so the caller can
 * finish alone.
 */
#include "runs/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace ondrix::exchange {

WorkerPool::WorkerPool(unsigned most) : most_(std::max(most, 1u)) {}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> task) {
  bool another = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
    // A woken thread counts as idle until it holds the mutex again, hence the comparison with the
    // queue: one idle thread and two queued tasks call for another.
    another = idle_ < queue_.size() && threads_.size() < most_;
    if (another) threads_.emplace_back([this] { serve(); });
  }
  work_.notify_one();
}

std::future<void> WorkerPool::run(std::function<void()> task) {
  auto job = std::make_shared<std::packaged_task<void()>>(std::move(task));
  std::future<void> done = job->get_future();
  // std::function needs a copyable callable, and a packaged_task can only be moved.
  submit([job] { (*job)(); });
  return done;
}

void WorkerPool::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [&] { return !queue_.empty() || closing_; });
    --idle_;
    if (queue_.empty()) return;  // closing, nothing left
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    // Unlocked, so the task may itself call submit().
    task();
    lock.lock();
  }
}

namespace {

// What the hands of one for_each share; a helper that starts after the
// work is done touches nothing of the caller's.
struct Shared {
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable ended;
  unsigned running = 0;
  bool done = false;
};

}  // namespace

void WorkerPool::for_each(std::size_t count, unsigned helpers, const std::function<void(std::size_t)>& each) {
  auto shared = std::make_shared<Shared>();
  const auto work = [&each, count](Shared& s) {
    for (std::size_t i; (i = s.next.fetch_add(1)) < count;) each(i);
  };
  // The caller takes items too: 3 items need at most 2 helpers, 0 or 1 none.
  helpers = static_cast<unsigned>(std::min<std::size_t>(helpers, count > 0 ? count - 1 : 0));
  for (unsigned h = 0; h < helpers; ++h) {
    submit([shared, &work] {
      {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->done) return;  // `work` may be gone
        ++shared->running;
      }
      work(*shared);
      {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        --shared->running;
      }
      shared->ended.notify_all();
    });
  }
  work(*shared);
  std::unique_lock<std::mutex> lock(shared->mutex);
  // Under the mutex that guards running, a helper is either counted already and waited for, or
  // sees done and leaves.
  shared->done = true;
  shared->ended.wait(lock, [&] { return shared->running == 0; });
}

}  // namespace ondrix::exchange
