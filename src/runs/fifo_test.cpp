#include "runs/fifo.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

namespace ondrix::exchange {
namespace {

// Pushes and pops interleaved in every rhythm, through the moves that
// keep the queue short, give what a std::deque gives, in order, and pop
// lets go of what it held.
TEST(Fifo, KeepsOrderThroughItsCompactingLikeADeque) {
  for (const int pushes_per_pop : {1, 2, 3, 7}) {
    SCOPED_TRACE(pushes_per_pop);
    Fifo<std::unique_ptr<std::string>> fifo;
    std::deque<std::string> expected;
    int next = 0;
    for (int round = 0; round < 300; ++round) {
      for (int i = 0; i < pushes_per_pop; ++i) {
        fifo.push_back(std::make_unique<std::string>(std::to_string(next)));
        expected.push_back(std::to_string(next++));
      }
      // One pop fewer than pushes, so the queue grows past its compacting;
      // emptied now and then.
      const int pops = round % 50 == 49 ? static_cast<int>(expected.size()) : pushes_per_pop - 1;
      for (int i = 0; i < pops && !expected.empty(); ++i) {
        ASSERT_EQ(*fifo.front(), expected.front());
        fifo.pop_front();
        expected.pop_front();
      }
      ASSERT_EQ(fifo.size(), expected.size());
      ASSERT_EQ(fifo.empty(), expected.empty());
      std::size_t k = 0;
      for (const auto& item : fifo) ASSERT_EQ(*item, expected[k++]);
    }
  }
}

TEST(Fifo, PopLetsGoOfTheFront) {
  Fifo<std::shared_ptr<int>> fifo;
  auto held = std::make_shared<int>(1);
  fifo.push_back(held);
  fifo.push_back(std::make_shared<int>(2));
  EXPECT_EQ(held.use_count(), 2);
  fifo.pop_front();
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(*fifo.front(), 2);
}

}  // namespace
}  // namespace ondrix::exchange
