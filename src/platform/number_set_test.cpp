#include "platform/number_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <set>
#include <string>

namespace ondrix::platform {
namespace {

constexpr std::uint32_t kTop = std::numeric_limits<std::uint32_t>::max();

std::vector<std::uint32_t> run(std::uint32_t from, std::uint32_t count, std::uint32_t step = 1) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < count; ++i) out.push_back(from + i * step);
  return out;
}

std::vector<std::uint32_t> scattered(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<std::uint32_t>(random()));
  return out;
}

std::vector<std::uint32_t> joined(std::initializer_list<std::vector<std::uint32_t>> parts) {
  std::vector<std::uint32_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Every query of `set` against a sorted vector holding the same numbers, at
// the numbers themselves, their neighbours, the chunk edges and the ends.
void expect_same(const NumberSet& set, const std::set<std::uint32_t>& model, const std::string& what) {
  const std::vector<std::uint32_t> want(model.begin(), model.end());
  ASSERT_EQ(set.size(), want.size()) << what;
  ASSERT_EQ(set.to_vector(), want) << what;
  EXPECT_EQ(set.highest(), want.empty() ? std::nullopt : std::optional<std::uint32_t>(want.back())) << what;

  std::vector<std::uint32_t> probes = {0, 1, 2, 0xFFFF, 0x10000, 0xFFFFFF, 0x1000000, kTop - 0x10000, kTop - 1, kTop};
  const std::size_t stride = std::max<std::size_t>(1, want.size() / 700);
  for (std::size_t i = 0; i < want.size(); i += stride) {
    const std::uint32_t n = want[i];
    probes.push_back(n);
    if (n > 0) probes.push_back(n - 1);
    if (n < kTop) probes.push_back(n + 1);
    probes.push_back(n | 0xFFFF);  // the last of its chunk
    probes.push_back(n & ~0xFFFFu);  // the first of its chunk
  }
  for (std::uint32_t p : probes) {
    const auto at = std::lower_bound(want.begin(), want.end(), p);
    const bool there = at != want.end() && *at == p;
    ASSERT_EQ(set.contains(p), there) << what << " contains " << p;
    ASSERT_EQ(set.next_from(p), at == want.end() ? std::nullopt : std::optional<std::uint32_t>(*at))
        << what << " next_from " << p;
    ASSERT_EQ(set.count_from(p), static_cast<std::size_t>(want.end() - at)) << what << " count_from " << p;
  }
}

TEST(NumberSet, AnswersLikeASortedListWhateverTheNumbering) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> numbers;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one", {7}},
      {"dense across two chunk edges", run(60000, 80000)},
      {"exactly an array's worth in one chunk", run(0x30000, 4096)},
      {"one past an array's worth", run(0x30000, 4097)},
      {"sparse, every 1000th", run(2, 3000, 1000)},
      {"scattered over all 32 bits", scattered(3000, 13)},
      {"mixed: a dense run, stragglers, a far chunk",
       joined({run(2, 9000), run(20000, 40, 997), {0x7FFF0000u, 0x7FFFFFFFu, 0x80000000u}})},
      {"near 0", {0, 1, 2, 3, 0xFFFF, 0x10000, 0x10001}},
      {"near 2^32-1", {kTop, kTop - 1, kTop - 2, 0xFFFF0000u, 0xFFFEFFFFu, 0xFF000000u, 0xFEFFFFFFu, 0x00FFFFFFu}},
      {"the top chunk full", run(0xFFFF0000u, 65536)},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> order = c.numbers;
    std::shuffle(order.begin(), order.end(), std::mt19937(5));  // as a directory lists them
    NumberSet set;
    std::set<std::uint32_t> model;
    for (std::uint32_t n : order) ASSERT_EQ(set.insert(n), model.insert(n).second) << c.what << " insert " << n;
    for (std::uint32_t n : order) ASSERT_FALSE(set.insert(n)) << c.what << " insert again " << n;
    expect_same(set, model, std::string(c.what) + ", filled");

    // Every other one goes, in another order, then the rest.
    std::shuffle(order.begin(), order.end(), std::mt19937(6));
    for (std::size_t i = 0; i < order.size(); i += 2)
      ASSERT_EQ(set.erase(order[i]), model.erase(order[i]) == 1) << c.what << " erase " << order[i];
    expect_same(set, model, std::string(c.what) + ", half erased");
    for (std::uint32_t n : order) ASSERT_EQ(set.erase(n), model.erase(n) == 1) << c.what << " erase " << n;
    expect_same(set, model, std::string(c.what) + ", emptied");
    EXPECT_FALSE(set.erase(7)) << c.what;
    // An emptied set takes numbers again.
    ASSERT_TRUE(set.insert(kTop)) << c.what;
    EXPECT_EQ(set.highest(), kTop) << c.what;
  }
}

// Inserts and erases at random over a few chunks, so that chunks go from the
// inline array to the heap array to the bitmap and back to nothing, with the
// set checked against the model along the way.
TEST(NumberSet, RandomInsertsAndErasesKeepEveryAnswer) {
  std::mt19937 random(42);
  NumberSet set;
  std::set<std::uint32_t> model;
  for (int round = 0; round < 6; ++round) {
    // The first rounds mostly fill, the last ones mostly empty.
    const unsigned insert_share = round < 3 ? 80 : 25;
    for (int i = 0; i < 20000; ++i) {
      const std::uint32_t chunk = std::uniform_int_distribution<std::uint32_t>(0, 3)(random);
      const std::uint32_t base = chunk == 3 ? 0xFFFF0000u : chunk << 16;
      // Dense in the first 6,000 numbers of a chunk, so it passes 4,096.
      const std::uint32_t n = base + std::uniform_int_distribution<std::uint32_t>(0, chunk == 2 ? 65535 : 5999)(random);
      if (std::uniform_int_distribution<unsigned>(0, 99)(random) < insert_share)
        ASSERT_EQ(set.insert(n), model.insert(n).second) << n;
      else
        ASSERT_EQ(set.erase(n), model.erase(n) == 1) << n;
    }
    expect_same(set, model, "round " + std::to_string(round));
  }
}

// What the layout is for: a directory's numbers in little memory.
TEST(NumberSet, HoldsNumbersInLittleMemory) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> numbers;
    double most_bytes_each;
  };
  const Case cases[] = {
      {"200,000 in one run", run(2, 200000), 0.2},
      {"every 1000th", run(2, 20000, 1000), 4.0},
      {"every 100th", run(2, 20000, 100), 3.2},
      {"scattered over all 32 bits", scattered(200000, 7), 8.0},
  };
  for (const Case& c : cases) {
    NumberSet set;
    for (std::uint32_t n : c.numbers) set.insert(n);
    EXPECT_LE(static_cast<double>(set.bytes_held()), c.most_bytes_each * static_cast<double>(c.numbers.size()))
        << c.what << ": " << set.bytes_held() << " bytes";
  }
}

}  // namespace
}  // namespace ondrix::platform
