#include "runstate/identity_set.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace ondrix::exchange {
namespace {

// Inserts and erases at random against a node-based set, at table sizes
// from a few slots (clusters wrap round the end) to tens of thousands.
TEST(IdentitySet, AnswersLikeAnOrdinarySetThroughInsertsAndErases) {
  struct Case {
    const char* what;
    std::size_t presized;
    std::size_t ids;     // distinct ids drawn from
    std::uint64_t mask;  // of the bits an id may have
  };
  const Case cases[] = {
      {"a handful in the smallest table", 0, 14, ~0ull},
      {"sequential ids", 0, 3000, 0xFFFF},
      {"ids differing only in their top bits", 0, 3000, 0xFFFF000000000000ull},
      {"random ids, presized", 20001, 30000, ~0ull},
  };
  for (const Case& c : cases) {
    std::mt19937_64 random(99);
    std::vector<std::uint64_t> pool;
    std::unordered_set<std::uint64_t> drawn;
    while (pool.size() < c.ids) {
      std::uint64_t id = random() & c.mask;
      if (c.mask == 0xFFFF) id = pool.size() + 1;
      if (id != 0 && drawn.insert(id).second) pool.push_back(id);
    }
    IdentitySet set(c.presized);
    std::unordered_set<std::uint64_t> model;
    for (int round = 0; round < 8; ++round) {
      const unsigned insert_share = round % 2 == 0 ? 75 : 30;
      for (std::size_t i = 0; i < 4 * c.ids; ++i) {
        const std::uint64_t id = pool[random() % pool.size()];
        if (random() % 100 < insert_share)
          ASSERT_EQ(set.insert(id), model.insert(id).second) << c.what << " insert " << id;
        else
          ASSERT_EQ(set.erase(id), model.erase(id) == 1) << c.what << " erase " << id;
      }
      ASSERT_EQ(set.size(), model.size()) << c.what;
      for (std::uint64_t id : pool) ASSERT_EQ(set.contains(id), model.count(id) == 1) << c.what << " " << id;
    }
    EXPECT_FALSE(set.insert(0)) << c.what;
    EXPECT_FALSE(set.contains(0)) << c.what;
    set.clear();
    EXPECT_EQ(set.size(), 0u) << c.what;
    for (std::uint64_t id : pool) ASSERT_FALSE(set.contains(id)) << c.what;
  }
}

// A history presized for its bound never grows, so never holds the old and
// the new table at once, in the middle of a run.
TEST(IdentitySet, PresizedTableHoldsItsCountWithoutGrowing) {
  for (std::size_t expected : {1u, 7u, 100u, 20001u}) {
    IdentitySet set(expected);
    const std::size_t slots = set.slots();
    EXPECT_LE(slots, 4 * expected + 16) << expected;
    for (std::uint64_t id = 1; id <= expected; ++id) set.insert(id * 0x10001);
    EXPECT_EQ(set.slots(), slots) << expected;
    EXPECT_EQ(set.size(), expected);
    set.insert(0x7777777777777777ull);  // past what it was sized for it may grow, and still holds all
    for (std::uint64_t id = 1; id <= expected; ++id) ASSERT_TRUE(set.contains(id * 0x10001)) << expected;
  }
}

}  // namespace
}  // namespace ondrix::exchange
