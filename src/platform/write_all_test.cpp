/*
 * Runs write_all against a scripted step instead of a real descriptor, to check that it resumes
 * after short or interrupted writes and stops at the first failure. The helper collects the bytes
 * taken and counts the calls made.
 */
#include "platform/write_all.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace ondrix::platform {
namespace {

// Each call gives back what the next entry says: > 0 bytes taken (at most
// what is left), 0 nothing written, or -errno.
std::string written_through(const std::vector<int>& calls, std::size_t& used) {
  const std::string data = "0123456789";
  std::string out;
  used = 0;
  write_all("/srv/x.msg", data.data(), data.size(), [&](std::size_t done, const char* p, std::size_t n) -> ssize_t {
    EXPECT_EQ(p, data.data() + done);
    // Once the script runs out, a call takes all that is left, so the loop ends.
    const int step = used < calls.size() ? calls[used] : static_cast<int>(n);
    ++used;
    if (step < 0) {
      errno = -step;
      return -1;
    }
    const std::size_t taken = std::min(static_cast<std::size_t>(step), n);
    out.append(p, taken);
    return static_cast<ssize_t>(taken);
  });
  return out;
}

TEST(WriteAll, CarriesOnAfterPartWritesAndSignalsAndThrowsOnAFailure) {
  std::size_t used = 0;
  // 3 + 4 + 3 makes the ten bytes; the two interrupted calls take none but still count, giving
  // five.
  EXPECT_EQ(written_through({3, -EINTR, 4, -EINTR, 3}, used), "0123456789");
  EXPECT_EQ(used, 5u);

  // In the last case five bytes go through, then a zero result must surface as ENOSPC.
  const struct {
    std::vector<int> calls;
    int err;
  } failures[] = {{{4, -EIO}, EIO}, {{-ENOSPC}, ENOSPC}, {{5, 0}, ENOSPC}};
  for (const auto& f : failures) {
    try {
      written_through(f.calls, used);
      ADD_FAILURE() << "no IoError for errno " << f.err;
    } catch (const IoError& e) {
      EXPECT_EQ(e.error_number(), f.err);
      EXPECT_EQ(std::string(e.what()), "cannot write /srv/x.msg: " + std::string(std::strerror(f.err)));
    }
    EXPECT_EQ(used, f.calls.size()) << "no call after the failure";
  }
}

}  // namespace
}  // namespace ondrix::platform
