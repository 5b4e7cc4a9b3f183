#pragma once
// Host times (milliseconds since 1970-01-01 00:00:00 UTC; all bits set means no time) as posix times and as
// ISO 8601 basic text ("20170714T024000", "20170714T024000.123000").

#include <cstdint>
#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace ZKT8 {
namespace Framework {

// The host's "no time".
constexpr uint64_t kNoTimestamp = ~uint64_t{0};
// 9999-12-31 23:59:59.999 UTC, the last host time the date library can represent.
constexpr uint64_t kLastTimestamp = 253402300799999ULL;

std::string TimestampToIsoString(uint64_t timestamp);

// kNoTimestamp gives not-a-date-time; 0 gives the current UTC time (not-a-date-time if the clock fails).
// A time after kLastTimestamp throws boost::gregorian::bad_year (a std::out_of_range).
boost::posix_time::ptime TimestampToPtime(uint64_t timestamp);

// Special times give "not-a-date-time", "+infinity" or "-infinity". A whole second has no fraction; otherwise
// six digits of microseconds follow a point. Throws boost::gregorian::bad_year outside the years 1400..9999.
std::string PtimeToIsoString(const boost::posix_time::ptime& time);

// Whole milliseconds from the epoch (truncated toward zero, two's complement before it); not-a-date-time gives
// kNoTimestamp, +infinity 9223372036854775 and -infinity its negation.
uint64_t PtimeToTimestamp(const boost::posix_time::ptime& time);

}  // namespace Framework
}  // namespace ZKT8
