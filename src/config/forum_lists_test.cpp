/*
 * Checks that both lists count from one and grow together, and that record-only edits need
 * rebuild_names() afterwards.
 */
#include "config/forum_lists.h"

#include <gtest/gtest.h>

namespace ondrix::config {
namespace {

ForumRecord named(const std::string& name, std::uint16_t node) {
  ForumRecord r;
  r.set_area_name(name);
  r.set_orig_node(node);
  return r;
}

TEST(ForumLists, ParallelListsCountedFromOne) {
  ForumLists lists;
  ASSERT_TRUE(lists.append(named("ONE", 1)));
  ASSERT_TRUE(lists.append(named("TWO", 2)));
  ASSERT_TRUE(lists.append(named("THREE", 3)));
  EXPECT_EQ(lists.count(), 3u);
  EXPECT_EQ(lists.name(1), "ONE");
  EXPECT_EQ(lists.record(3).orig_node(), 3);
  EXPECT_THROW(lists.record(4), std::out_of_range);
  // Index 0 becomes 0 - 1, which wraps to the largest size_t and is rejected by at().
  EXPECT_THROW(lists.name(0), std::out_of_range);
}

TEST(ForumLists, EditorDeletesRecordsThenRebuildsTheNames) {
  ForumLists lists;
  for (const char* n : {"A", "B", "C"}) lists.append(named(n, 0));
  lists.delete_record(2);
  // The records are now A, C, D while the names are still A, B, C: equal counts do not prove that
  // the lists match.
  lists.append_record(named("D", 0));
  EXPECT_EQ(lists.record_count(), 3u);
  EXPECT_EQ(lists.count(), 3u);  // names not yet in step
  lists.rebuild_names();
  EXPECT_EQ(lists.names(), (std::vector<std::string>{"A", "C", "D"}));
  EXPECT_EQ(lists.record(2).area_name(), "C");
  lists.clear();
  EXPECT_EQ(lists.count(), 0u);
  EXPECT_EQ(lists.record_count(), 0u);
}

}  // namespace
}  // namespace ondrix::config
