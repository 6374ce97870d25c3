/*
 * Keeps forum names and records in two vectors and turns exhausted memory during an append into a
 * false return. append() does everything that can throw before it changes either list; record-only
 * edits leave the names behind until rebuild_names().
 */
#include "config/forum_lists.h"

#include <new>

namespace ondrix::config {

namespace {

// Capacity goes 16, 32, 64 and so on; reserving just one more could reallocate on each append.
template <typename T>
void reserve_one(std::vector<T>& v) {
  if (v.size() == v.capacity()) v.reserve(v.empty() ? 16 : v.capacity() * 2);
}

}  // namespace

bool ForumLists::append(const ForumRecord& record) {
  try {
    reserve_one(names_);
    reserve_one(records_);
    std::string name = record.area_name();
    // Both reservations succeeded: the two push_backs below cannot fail.
    records_.push_back(record);
    names_.push_back(std::move(name));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool ForumLists::append_record(const ForumRecord& record) {
  try {
    reserve_one(records_);
    records_.push_back(record);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// `i` must be from 1 to record_count(); unlike record(), this does not check it.
void ForumLists::delete_record(std::size_t i) {
  records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i - 1));
}

// Built aside and then moved in, so names_ stays as it was if memory runs out; that exception
// reaches the caller.
void ForumLists::rebuild_names() {
  std::vector<std::string> names;
  names.reserve(records_.size());
  for (const ForumRecord& r : records_) names.push_back(r.area_name());
  names_ = std::move(names);
}

void ForumLists::clear() {
  names_.clear();
  records_.clear();
}

}  // namespace ondrix::config
