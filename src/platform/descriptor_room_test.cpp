/*
 * Checks that growing the descriptor table shows in the kernel's own count, and that no descriptor
 * stays open afterwards, whether the size asked for fits or lies past the soft limit.
 */
#include "platform/descriptor_room.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace ondrix::platform {
namespace {

// The size of the descriptor table, as the kernel reports it.
int table_size() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("FDSize:", 0) == 0) return std::stoi(line.substr(7));
  return -1;
}

// open hands out the lowest unused number, so equal answers before and after a call show that no
// low descriptor was left behind.
int lowest_free() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(fd);
  return fd;
}

TEST(DescriptorRoom, GrowsTheTableAndLeavesNothingOpen) {
  const int free_before = lowest_free();
  // At least twice the present size: a table of 256 asks for 512, so the check cannot pass without
  // growth.
  const int room = 2 * std::max(table_size(), 64);
  reserve_descriptor_room(room);
  EXPECT_GE(table_size(), room);
  EXPECT_EQ(lowest_free(), free_before);
  EXPECT_EQ(::fcntl(room - 1, F_GETFD), -1);
}

TEST(DescriptorRoom, StaysWithinTheLimitAndGivesUpQuietly) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int free_before = lowest_free();
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(free_before + 8);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  reserve_descriptor_room(1 << 20);  // past the limit: as far as it goes
  reserve_descriptor_room(0);        // nothing asked
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(lowest_free(), free_before);
}

}  // namespace
}  // namespace ondrix::platform
