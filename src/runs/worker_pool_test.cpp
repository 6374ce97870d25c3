#include "runs/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace ondrix::exchange {
namespace {

// A commit on the pool spreads its erases over the pool too: with every
// thread taken by such tasks, each still ends, having done every item once.
TEST(WorkerPool, ForEachFromTasksThatFillThePoolEndsWithEveryItemOnce) {
  for (unsigned threads : {1u, 2u, 5u}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    constexpr std::size_t kTasks = 8, kItems = 500;
    std::vector<std::vector<std::atomic<int>>> done(kTasks);
    for (auto& d : done) d = std::vector<std::atomic<int>>(kItems);
    std::vector<std::future<void>> tasks;
    for (std::size_t t = 0; t < kTasks; ++t)
      tasks.push_back(pool.run([&pool, &d = done[t]] { pool.for_each(kItems, 4, [&d](std::size_t i) { ++d[i]; }); }));
    for (auto& f : tasks) f.get();
    for (const auto& d : done)
      for (const auto& n : d) ASSERT_EQ(n.load(), 1);
  }
}

TEST(WorkerPool, ATaskThatThrowsReportsItAndThePoolGoesOn) {
  WorkerPool pool(2);
  std::future<void> failed = pool.run([] { throw std::runtime_error("disk gone"); });
  EXPECT_THROW(failed.get(), std::runtime_error);
  std::atomic<int> ran{0};
  pool.run([&] { ++ran; }).get();
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace ondrix::exchange
