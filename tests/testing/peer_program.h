#pragma once
#include <string>

namespace ondrix::testing {

// Empty when `program` is an executable file in one of the PATH directories,
// otherwise a sentence saying that it is missing.
std::string missing_program(const std::string& program);

// True when ONDRIX_REQUIRE_PEERS is set to anything but "" or "0": then a
// missing outside program fails a test instead of skipping it (make check
// installs them all, so there it must never skip).
bool peers_required();

}  // namespace ondrix::testing

// In a test or its SetUp: skips (or fails, when peers are required) unless
// `program` can be run.
#define ONDRIX_REQUIRE_PROGRAM(program)                                                  \
  do {                                                                                   \
    const std::string ondrix_missing_ = ::ondrix::testing::missing_program(program);     \
    if (!ondrix_missing_.empty()) {                                                      \
      if (::ondrix::testing::peers_required()) FAIL() << ondrix_missing_ << " (ONDRIX_REQUIRE_PEERS is set)"; \
      GTEST_SKIP() << ondrix_missing_;                                                   \
    }                                                                                    \
  } while (0)
