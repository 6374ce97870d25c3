#include "hostbase/base_survey.h"

#include <gtest/gtest.h>

#include "hostbase/host_base.h"
#include "testing/host_bytes.h"

namespace ondrix::exchange {
namespace {

using namespace test;

// A run holds its base exclusively: the survey waits, then says the base is
// busy. Beside another reader it goes on, and while it holds its shared lock
// a run waits for it, never writing under it.
TEST(BaseSurvey, SharesTheBaseWithReadersNeverWithARun) {
  HostFiles b;
  Bytes one = base_block(1, 1, 1);
  append(one, host_message(1, "A", "ONE", "first", false));
  b.dir.write("HOST/GENERAL.MSG", one);
  b.dir.write("HOST/GENERAL.MSG.NDX", index_of({2}));

  while_locked_elsewhere(b.host_file(), [&] {
    try {
      survey_base(b.host_file(), b.index_file(), 50);
      ADD_FAILURE() << "surveyed a base a run holds";
    } catch (const BaseBusy& e) {
      EXPECT_NE(std::string(e.what()).find("GENERAL.MSG is busy: the board or another program holds it (process "),
                std::string::npos)
          << e.what();
    }
  });

  platform::File reader(b.host_file(), platform::File::Mode::ReadOnly);
  ASSERT_TRUE(reader.lock_shared(0));
  const pid_t pid = testing::start_child([&] {
    // Another process: a second reader is let in, a run is not.
    const BaseSurvey s = survey_base(b.host_file(), b.index_file(), 0);
    if (s.counted_headers != 1 || s.records_right != 1) return 1;
    platform::File run(b.host_file(), platform::File::Mode::ReadWrite);
    return run.lock_exclusive(0) ? 2 : 0;
  });
  EXPECT_EQ(testing::wait_child(pid), 0);
}

}  // namespace
}  // namespace ondrix::exchange
