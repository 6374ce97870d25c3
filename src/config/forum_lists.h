#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "config/forum_record.h"

namespace ondrix::config {

// The forum name list and the forum record list, entry i of each being forum
// i (1-based, ONDRIX.DAT order). Appends report a failure (memory exhausted)
// instead of throwing, and a failed append leaves both lists as they were.
class ForumLists {
 public:
  std::size_t count() const { return names_.size(); }
  // Appends the record and its AreaName to both lists; false when memory ran out.
  bool append(const ForumRecord& record);
  // Appends to the record list only (the editor rebuilds the names afterwards).
  bool append_record(const ForumRecord& record);
  const ForumRecord& record(std::size_t i) const { return records_.at(i - 1); }
  const std::string& name(std::size_t i) const { return names_.at(i - 1); }
  // Deletes entry i of the record list only; rebuild_names() makes them parallel again.
  void delete_record(std::size_t i);
  std::size_t record_count() const { return records_.size(); }
  // Empties the name list and appends the AreaName of every record in order.
  void rebuild_names();
  void clear();

  const std::vector<ForumRecord>& records() const { return records_; }
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
  std::vector<ForumRecord> records_;
};

}  // namespace ondrix::config
