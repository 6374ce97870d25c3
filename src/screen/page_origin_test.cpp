#include "screen/page_origin.h"

#include <gtest/gtest.h>

namespace ondrix::screen {
namespace {

TEST(PageOrigin, CentredOnLargerTerminalsAtTheCornerOtherwise) {
  struct Case {
    int cols, rows;
    PageOrigin origin;
  };
  const Case cases[] = {
      {80, 25, {0, 0}},   {81, 26, {0, 0}},  {82, 27, {1, 1}},   {132, 43, {26, 9}},
      {100, 25, {10, 0}}, {80, 50, {0, 12}}, {60, 20, {0, 0}},   {0, 0, {0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(page_origin(c.cols, c.rows), c.origin) << c.cols << "x" << c.rows;
}

}  // namespace
}  // namespace ondrix::screen
