/*
 * Converts between millisecond timestamps counted from 1970, Boost times and ISO text. A timestamp
 * of 0 stands for the current time and kNoTimestamp for no time at all.
 */
#include "ZktFramework/time_text.h"

#include <boost/date_time/gregorian/greg_year.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

namespace ZKT8 {
namespace Framework {

namespace {

const boost::posix_time::ptime& EpochTime() {
  static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
  return epoch;
}

constexpr int64_t kInfinityMilliseconds = 9223372036854775LL;

}  // namespace

std::string TimestampToIsoString(uint64_t timestamp) { return PtimeToIsoString(TimestampToPtime(timestamp)); }

boost::posix_time::ptime TimestampToPtime(uint64_t timestamp) {
  if (timestamp == kNoTimestamp) {
    return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
  }
  // Refused before the multiplication by 1000 below.
  if (timestamp > kLastTimestamp) {
    throw boost::gregorian::bad_year();
  }
  if (timestamp == 0) {
    try {
      return boost::posix_time::microsec_clock::universal_time();
    } catch (...) {
      return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    }
  }
  // For example, 1500 becomes 1500000 microseconds, written as 19700101T000001.500000.
  return EpochTime() + boost::posix_time::microseconds(static_cast<int64_t>(timestamp) * 1000);
}

std::string PtimeToIsoString(const boost::posix_time::ptime& time) { return boost::posix_time::to_iso_string(time); }

uint64_t PtimeToTimestamp(const boost::posix_time::ptime& time) {
  if (time.is_not_a_date_time()) {
    return kNoTimestamp;
  }
  if (time.is_pos_infinity()) {
    return static_cast<uint64_t>(kInfinityMilliseconds);
  }
  if (time.is_neg_infinity()) {
    // The negative number wraps to a large unsigned one, as do times before 1970.
    return static_cast<uint64_t>(-kInfinityMilliseconds);
  }
  // Parts of a millisecond are cut off: 1999 microseconds give 1.
  return static_cast<uint64_t>((time - EpochTime()).total_microseconds() / 1000);
}

}  // namespace Framework
}  // namespace ZKT8
