#pragma once

#include <chrono>
#include <string>

namespace LprZorvan {

// Paces the attempts of a step that keeps failing (an engine build, a recogniser build): after the
// n-th failure in a row the next attempt waits 2^(n-1) seconds, at most five minutes; a success clears
// it. It also tells whether a failure is new (another reason than the last one), so that a failure
// is reported once rather than at every attempt.
class RetryBackoff {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::seconds kFirstWait{1};
  static constexpr std::chrono::seconds kLongestWait{300};

  // True while the last attempt failed and none has succeeded since.
  bool Failed() const { return failures_ > 0; }
  // True when an attempt may run now: nothing failed, or the wait after the last failure is over.
  bool Due(Clock::time_point now) const { return failures_ == 0 || now >= nextAttempt_; }
  // Records a failed attempt at `now`; true when its reason differs from the previous failure's.
  bool Fail(const std::string& reason, Clock::time_point now);
  void Succeed();
  // The reason of the last failure; empty when nothing failed.
  const std::string& Reason() const { return reason_; }

 private:
  int failures_ = 0;
  std::string reason_;
  Clock::time_point nextAttempt_{};
};

}  // namespace LprZorvan
