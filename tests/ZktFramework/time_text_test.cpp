/*
 * Checks the conversions between millisecond timestamps counted from 1970 in UTC, Boost times and
 * ISO text. Zero stands for the current time and kNoTimestamp for a time that is not set, so both
 * are tested apart from ordinary values.
 */
#include "ZktFramework/time_text.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

using namespace ZKT8::Framework;

// 2017-07-14 02:40:00 UTC
constexpr uint64_t kJuly2017 = 1500000000000ULL;

TEST(TimeTextTest, KnownTimes) {
  const struct {
    uint64_t timestamp;
    const char* text;
  } cases[] = {
      {kJuly2017, "20170714T024000"}, {kJuly2017 + 123, "20170714T024000.123000"}, {1, "19700101T000000.001000"},
      {1000, "19700101T000001"},      {kLastTimestamp, "99991231T235959.999000"},  {kNoTimestamp, "not-a-date-time"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimestampToIsoString(c.timestamp), c.text) << c.timestamp;
  }
}

TEST(TimeTextTest, TimesBeyondTheYearLimitAreRefused) {
  // The first value is the first millisecond of year 10000. The second exceeds the signed 64-bit
  // range and must not turn into a negative time. The third shows that only kNoTimestamp itself is
  // exempt from the limit.
  for (uint64_t timestamp : {kLastTimestamp + 1, uint64_t{9300000000000000000u}, kNoTimestamp - 1}) {
    try {
      TimestampToIsoString(timestamp);
      ADD_FAILURE() << timestamp;
    } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "Year is out of valid range: 1400..9999");
    }
  }
  // Boost refuses a date in year 10000, so 24 hours are added to the last valid day to get past
  // it.
  const boost::posix_time::ptime year10000(boost::gregorian::date(9999, 12, 31), boost::posix_time::hours(24));
  EXPECT_THROW(PtimeToIsoString(year10000), std::out_of_range);
}

TEST(TimeTextTest, ZeroIsTheCurrentTime) {
  const boost::posix_time::ptime before = boost::posix_time::microsec_clock::universal_time();
  const boost::posix_time::ptime now = TimestampToPtime(0);
  EXPECT_GE(now, before);
  EXPECT_LE(now, boost::posix_time::microsec_clock::universal_time());
  // A search limited to position 0 is a prefix test: zero must not be printed as the epoch.
  EXPECT_NE(TimestampToIsoString(0).rfind("19700101T000000", 0), 0u);
}

TEST(TimeTextTest, SpecialTimes) {
  using boost::posix_time::ptime;
  EXPECT_EQ(PtimeToIsoString(ptime(boost::posix_time::pos_infin)), "+infinity");
  EXPECT_EQ(PtimeToIsoString(ptime(boost::posix_time::neg_infin)), "-infinity");
  EXPECT_EQ(PtimeToTimestamp(ptime(boost::posix_time::not_a_date_time)), kNoTimestamp);
  // These are the limits of a signed 64-bit microsecond count divided by 1000.
  EXPECT_EQ(PtimeToTimestamp(ptime(boost::posix_time::pos_infin)), 9223372036854775ULL);
  EXPECT_EQ(PtimeToTimestamp(ptime(boost::posix_time::neg_infin)), static_cast<uint64_t>(-9223372036854775LL));
}

TEST(TimeTextTest, BackToTimestamps) {
  for (uint64_t timestamp : {uint64_t{1}, kJuly2017 + 123, kLastTimestamp}) {
    EXPECT_EQ(PtimeToTimestamp(TimestampToPtime(timestamp)), timestamp);
  }
  const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
  // Whole milliseconds, truncated toward zero.
  EXPECT_EQ(PtimeToTimestamp(epoch + boost::posix_time::microseconds(2999)), 2u);
  // -2999 microseconds give -2, where rounding down would give -3.
  EXPECT_EQ(PtimeToTimestamp(epoch - boost::posix_time::microseconds(2999)), static_cast<uint64_t>(-2));
}

}  // namespace
