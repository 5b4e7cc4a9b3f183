#pragma once
// One lengthy event raised in the order begin, end; the order is guarded by an atomic state, and a broken
// order ends the process. A raiser whose begin was committed and whose end never was raises the end when it
// is destroyed.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "ZktFramework/detector_event.h"

namespace ZKT8 {
namespace Framework {

class CDetectorEventFactory;

class CLengthyDetectorEventRaiser {
 public:
  enum State : int32_t {
    Idle = 0,
    BeginRaised = 1,
    Begun = 2,
    EndRaised = 3,
    Ended = 4,
    Destroyed = 5,
    MovedFrom = 6,
  };

  // The factory must outlive the raiser and the events it raises.
  CLengthyDetectorEventRaiser(CDetectorEventFactory* factory, std::string name, std::string uuid, std::string group);
  // Moves never wait: an event still open goes on settling the moved-to raiser.
  CLengthyDetectorEventRaiser(CLengthyDetectorEventRaiser&& other) noexcept;
  // The target's previous lengthy event is dropped without any event; the target keeps its group.
  CLengthyDetectorEventRaiser& operator=(CLengthyDetectorEventRaiser&& other) noexcept;
  CLengthyDetectorEventRaiser(const CLengthyDetectorEventRaiser&) = delete;
  CLengthyDetectorEventRaiser& operator=(const CLengthyDetectorEventRaiser&) = delete;
  // Begun and never ended: the end event is raised now, at the current time. An event still open at
  // destruction is settled when it closes instead of being waited for.
  ~CLengthyDetectorEventRaiser();

  // Committing the returned event completes the step; cancelling it, discarding it as failed, or the host
  // creating no event returns the raiser to the state before the step.
  CDetectorEvent RaiseBegin(uint64_t timestamp);
  CDetectorEvent RaiseEnd(uint64_t timestamp);

  std::string GetName() const;

  // One compare-and-exchange; an unexpected state is written at level 3 and ends the process.
  void setState(int32_t expected, int32_t desired, const char* step);

  // The name, UUID and state, shared with the callbacks of the raiser's open event.
  struct Shared;

 private:
  CDetectorEvent Raise(uint64_t timestamp, bool begin);
  // The outcome of the raiser's begin or end event: the step's transition, or, when the raiser was destroyed
  // while the event was open, what its destructor would have done.
  static void SettleStep(const std::shared_ptr<Shared>& shared, const std::string& group, bool begin, bool committed);
  static void RaiseEndNow(Shared& shared, const std::string& group);
  static Analytics::IDetectorEvent* CreateHostEvent(Shared& shared, uint64_t timestamp, bool begin);
  static ILogger* LoggerOf(const CDetectorEventFactory* factory);

  CDetectorEventFactory* factory_;
  std::shared_ptr<Shared> shared_;  // null once moved from
  std::string group_;
};

}  // namespace Framework
}  // namespace ZKT8
