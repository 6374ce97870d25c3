#pragma once
// Forums for the editor's tests.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "config/forum_lists.h"
#include "config/forum_record.h"

namespace ondrix::editor {

// A forum as a sysop would have set it up, so an edit that passes it through
// the form unchanged must give back the same bytes.
inline config::ForumRecord forum(const std::string& name) {
  config::ForumRecord r;
  r.set_area_name(name);
  r.set_msg_file_name(name + ".MSG");
  r.set_host_path("C:\\QBOX\\");
  r.set_fido_path("C:\\FIDO\\" + name + "\\");
  r.set_orig_net(250);
  r.set_orig_node(7);
  return r;
}

inline config::ForumLists lists_of(std::initializer_list<std::string> names) {
  config::ForumLists lists;
  for (const std::string& n : names) EXPECT_TRUE(lists.append(forum(n)));
  return lists;
}

}  // namespace ondrix::editor
