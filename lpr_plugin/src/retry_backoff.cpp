/*
 * Updates the failure count, reason and next attempt time that the header's queries read.
 */
#include "retry_backoff.h"

#include <algorithm>

namespace LprZorvan {

bool RetryBackoff::Fail(const std::string& reason, Clock::time_point now) {
  const bool isNew = failures_ == 0 || reason != reason_;
  reason_ = reason;
  // The cap keeps the shift below inside int; 2^15 seconds is already over kLongestWait.
  failures_ = std::min(failures_ + 1, 16);
  const auto wait = std::min<Clock::duration>(kFirstWait * (1 << (failures_ - 1)), kLongestWait);
  nextAttempt_ = now + wait;
  return isNew;
}

void RetryBackoff::Succeed() {
  failures_ = 0;
  reason_.clear();
}

}  // namespace LprZorvan
