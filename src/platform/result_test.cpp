/*
 * Exercises Result as callers use it: a function returns a value or fail(...), and the test checks
 * the state before reading either side.
 */
#include "platform/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>

namespace ondrix {
namespace {

Result<std::string> name_or_why(bool good) {
  if (!good) return fail("no name");
  return std::string("no name");  // the same text as a value: must stay a value
}

TEST(Result, ValueAndFailureOfTheSameTypeStayApart) {
  const Result<std::string> value = name_or_why(true);
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, "no name");
  // Reading the wrong side throws, even though value and error are both strings here.
  EXPECT_THROW((void)value.error(), std::bad_variant_access);

  const Result<std::string> failure = name_or_why(false);
  ASSERT_FALSE(failure);
  EXPECT_EQ(failure.error(), "no name");
  EXPECT_THROW((void)failure.value(), std::bad_variant_access);
}

TEST(Result, MoveOnlyValuesVoidStepsAndOtherErrorTypes) {
  Result<std::unique_ptr<int>> owned = std::make_unique<int>(7);
  ASSERT_TRUE(owned);
  // Dereferencing yields a reference, so the pointer can be moved out without a copy.
  const std::unique_ptr<int> taken = std::move(*owned);
  EXPECT_EQ(*taken, 7);

  const Result<void> done;
  EXPECT_TRUE(done);
  const Result<void> refused = fail("busy");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "busy");

  struct Code {
    int exit_code;
  };
  // Code does not convert to a string, so fail keeps it as the error type.
  const Result<int, Code> coded = fail(Code{3});
  ASSERT_FALSE(coded);
  EXPECT_EQ(coded.error().exit_code, 3);
}

}  // namespace
}  // namespace ondrix
