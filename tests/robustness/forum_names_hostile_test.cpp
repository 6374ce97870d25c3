// Forum records from a damaged ONDRIX.DAT whose names hold NUL bytes: no
// file name on this system can, so a run must refuse the forum rather than
// work on whatever file the name reads as up to its NUL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "runs/export_run.h"
#include "runs/import_run.h"
#include "robustness/hostile.h"
#include "testing/exchange_run.h"

namespace ondrix::robustness {
namespace {

using exchange::test::Board;
using exchange::test::RecordingProgress;

TEST(HostileForumNames, NamesHoldingNulBytesAreRefusedAndNothingIsTouched) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::function<void(Board&)> spoil;
  };
  const std::vector<Case> cases = {
      // Up to the NUL the index name reads as the message file itself.
      {"message file name ending in NUL", [](Board& b) { b.forum.set_msg_file_name("GENERAL.MSG\0"s); }},
      {"message file name with NUL inside", [](Board& b) { b.forum.set_msg_file_name("GENERAL.MSG\0X"s); }},
      {"host path with NUL", [](Board& b) { b.forum.set_host_path(b.dir.path() + "/HOST/\0/"s); }},
      // Up to the NUL every message name reads as the directory itself.
      {"FidoNet path with NUL", [](Board& b) { b.forum.set_fido_path(b.dir.path() + "/FIDO/\0/"s); }},
  };
  for (const Case& c : cases) {
    for (const bool import : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (import ? ", import" : ", export"));
      Board b;
      Bytes host = exchange::test::base_block(2, 1, 2);
      Bytes index;
      for (int n = 1; n <= 2; ++n) {
        const exchange::Mbf v = exchange::index_value(host.size());
        index.insert(index.end(), v.begin(), v.end());
        exchange::test::append(host, exchange::test::host_message(n, "OLD", "OLD", std::string(200, 'o'), true));
      }
      b.dir.write("HOST/GENERAL.MSG", host);
      b.dir.write("HOST/GENERAL.MSG.NDX", index);
      b.dir.write("FIDO/2.msg", exchange::test::fido_msg("Ann", "All", "Hi", "hello\r"));
      c.spoil(b);
      const auto before = snapshot(b.dir.path());

      // A run that loops for ever is a failure too: the child gets a few seconds.
      const int status = testing::run_in_child(
          [&] {
            ::alarm(10);
            RecordingProgress p;
            const exchange::ForumTally t = import ? exchange::import_forum(b.forum, b.settings, p)
                                                  : exchange::export_forum(b.forum, b.settings, p);
            if (t.imported != 0 || t.exported != 0) return 2;
            return t.failed == 1 && p.problems.size() == 1 ? 0 : 3;
          }, {.unprivileged = false});
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(snapshot(b.dir.path()) == before) << "files changed";
    }
  }
}

}  // namespace
}  // namespace ondrix::robustness
