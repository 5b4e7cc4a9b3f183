/*
 * Checks the random helpers against their bounds and the argsort against small inputs with a known
 * order.
 */
#include "api/numeric_utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace ZorvanNumbers;
using ::testing::ElementsAre;

TEST(NumericUtils, RandomValuesStayWithinTheirBounds) {
  std::srand(1);
  for (int i = 0; i < 1000; ++i) {
    const float f = randomFloat(-2.0f, 3.0f);
    EXPECT_GE(f, -2.0f);
    EXPECT_LE(f, 3.0f);
    const int n = randomInt(5, 7);
    EXPECT_GE(n, 5);
    EXPECT_LE(n, 7);
  }
  EXPECT_EQ(randomInt(4, 4), 4);
  // When the upper bound is below the lower one, the lower bound comes back.
  EXPECT_EQ(randomInt(4, 3), 4);
}

TEST(NumericUtils, ArgsortTakesTheFirstOfEqualValues) {
  EXPECT_THAT(argsortFloats({0.5f, 0.1f, 0.9f}, true), ElementsAre(1, 0, 2));
  EXPECT_THAT(argsortFloats({0.5f, 0.1f, 0.9f}, false), ElementsAre(2, 0, 1));
  // The two values of 1.0 tie, so index 0 stays ahead of index 2 in descending order too.
  EXPECT_THAT(argsortFloats({1.0f, 2.0f, 1.0f}, false), ElementsAre(1, 0, 2));
  EXPECT_TRUE(argsortFloats({}, true).empty());
}
