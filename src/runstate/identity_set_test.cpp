#include "runstate/identity_set.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace ondrix::exchange {
namespace {

// Inserts at random against a plain bounded model (a queue and a node-based
// set), at bounds from one slot to thousands (clusters wrap round the end
// of the table, the ring round its own, the table grows as it fills or is
// sized up front), ids sharing their low or high bits.
TEST(IdentitySet, KeepsTheNewestWithinItsBoundLikeAPlainQueue) {
  struct Case {
    const char* what;
    std::size_t bound;
    std::size_t reserved;
    std::size_t ids;     // distinct ids drawn from
    std::uint64_t mask;  // of the bits an id may have
  };
  const Case cases[] = {
      {"a bound of one", 1, 0, 5, ~0ull},
      {"a handful in the smallest table", 3, 0, 14, ~0ull},
      {"sequential ids", 1000, 0, 3000, 0xFFFF},
      {"ids differing only in their top bits", 1000, 0, 3000, 0xFFFF000000000000ull},
      {"random ids, the table growing", 20000, 0, 30000, ~0ull},
      {"random ids, sized for a third", 9000, 3000, 12000, ~0ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937_64 random(99);
    std::vector<std::uint64_t> pool;
    std::unordered_set<std::uint64_t> drawn;
    while (pool.size() < c.ids) {
      std::uint64_t id = random() & c.mask;
      if (c.mask == 0xFFFF) id = pool.size() + 1;
      if (id != 0 && drawn.insert(id).second) pool.push_back(id);
    }
    IdentitySet set(c.bound);
    set.reserve(c.reserved);
    std::deque<std::uint64_t> order;
    std::unordered_set<std::uint64_t> model;
    for (int round = 0; round < 6; ++round) {
      for (std::size_t i = 0; i < 2 * c.ids; ++i) {
        const std::uint64_t id = pool[random() % pool.size()];
        const bool fresh = model.insert(id).second;
        if (fresh) order.push_back(id);
        if (order.size() > c.bound) {
          model.erase(order.front());
          order.pop_front();
        }
        ASSERT_EQ(set.insert(id), fresh) << id;
      }
      ASSERT_EQ(set.size(), model.size());
      for (std::uint64_t id : pool) ASSERT_EQ(set.contains(id), model.count(id) == 1) << id;
    }
    EXPECT_FALSE(set.insert(0));
    EXPECT_FALSE(set.contains(0));

    // Written out oldest first, little-endian, as the history file keeps them.
    const std::span<const std::uint8_t> records = set.take_as_records();
    ASSERT_EQ(records.size(), order.size() * 8);
    for (std::size_t r = 0; r < order.size(); ++r) {
      std::uint64_t v = 0;
      for (std::size_t i = 0; i < 8; ++i) v |= std::uint64_t{records[r * 8 + i]} << (8 * i);
      ASSERT_EQ(v, order[r]) << r;
    }
    set.clear();
    EXPECT_EQ(set.size(), 0u);
    for (std::uint64_t id : pool) ASSERT_FALSE(set.contains(id));
    EXPECT_TRUE(set.insert(pool[0]));
  }
}

}  // namespace
}  // namespace ondrix::exchange
