#pragma once

#include <atomic>
#include <cstdint>

namespace ZorvanNumbers {

// Holds one count of a frame in flight: raises the counter when made and lowers it when destroyed, so a
// frame dropped on any path (an error, a stopped queue) stops counting as soon as it is gone.
class InFlightTicket {
 public:
  explicit InFlightTicket(std::atomic<std::int32_t>& counter) : counter_(counter) { counter_.fetch_add(1); }
  ~InFlightTicket() { counter_.fetch_sub(1); }

  InFlightTicket(const InFlightTicket&) = delete;
  InFlightTicket& operator=(const InFlightTicket&) = delete;

 private:
  std::atomic<std::int32_t>& counter_;
};

}  // namespace ZorvanNumbers
