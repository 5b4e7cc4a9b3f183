/*
 * Walks RetryBackoff through failures at made-up instants, so no real time passes: the waits grow
 * from 1 second to at most 300, and Fail tells whether its reason is new.
 */
#include "retry_backoff.h"

#include <gtest/gtest.h>

using LprZorvan::RetryBackoff;
using namespace std::chrono_literals;

TEST(RetryBackoff, WaitsDoubleUpToFiveMinutesAndTellsNewReasons) {
  RetryBackoff backoff;
  const auto start = RetryBackoff::Clock::time_point{} + 1000s;
  EXPECT_FALSE(backoff.Failed());
  EXPECT_TRUE(backoff.Due(start));

  EXPECT_TRUE(backoff.Fail("missing file", start));
  EXPECT_TRUE(backoff.Failed());
  EXPECT_FALSE(backoff.Due(start + 999ms));
  EXPECT_TRUE(backoff.Due(start + 1s));

  // The same reason again is not new; the waits double: 2, 4, 8 ... seconds.
  EXPECT_FALSE(backoff.Fail("missing file", start + 1s));
  EXPECT_FALSE(backoff.Due(start + 2999ms));
  EXPECT_TRUE(backoff.Due(start + 3s));
  // Twenty more doublings would go far past 300 seconds; the wait must stop there.
  for (int i = 0; i < 20; ++i) backoff.Fail("missing file", start);
  EXPECT_FALSE(backoff.Due(start + 299s));
  EXPECT_TRUE(backoff.Due(start + 300s));

  EXPECT_TRUE(backoff.Fail("damaged file", start));
  EXPECT_EQ(backoff.Reason(), "damaged file");
  backoff.Succeed();
  EXPECT_FALSE(backoff.Failed());
  EXPECT_TRUE(backoff.Due(start));
  // Success forgets the reason too, so the same text is new again.
  EXPECT_TRUE(backoff.Fail("damaged file", start));
}
