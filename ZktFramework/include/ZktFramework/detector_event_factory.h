#pragma once
// One detector's source of host events: ordinary events, target lists and lengthy (begin and end) events.

#include <cstdint>
#include <map>
#include <string>

#include "ZktFramework/detector_event.h"
#include "ZktFramework/release_handle.h"
#include "ZktFramework/uuid_text.h"
#include "zkt8/detector.h"
#include "zkt8/events.h"
#include "zkt8/logger.h"

namespace ZKT8 {
namespace Framework {

class CLengthyDetectorEventRaiser;

class CDetectorEventFactory {
 public:
  // Borrows the three host objects (the logger may be null). Throws std::logic_error "Incorrect detector group"
  // when the group is not valid (IsValidDetectorGroup).
  CDetectorEventFactory(Analytics::IDetector* detector, Analytics::IDetectorEventSink* sink, ILogger* logger,
                        const std::string& group);
  // Its lengthy-event callbacks refer to the factory: it stays where it was built.
  CDetectorEventFactory(const CDetectorEventFactory&) = delete;
  CDetectorEventFactory& operator=(const CDetectorEventFactory&) = delete;

  // An ordinary event (kind 3); the event is empty when the host creates none.
  CDetectorEvent CreateEvent(const char* name, uint64_t timestamp);
  CDetectorEvent CreateTargetListEvent(const char* name, uint64_t timestamp);

  // Raises "TargetList" at the list's time carrying the list. The list is handed to the host or released.
  // True when the event was committed.
  bool RaiseTargetList(TargetEnumeratorPtr targetList);
  // The same, as "HumanBoneTargetList".
  bool RaiseHumanBoneTargetList(TargetEnumeratorPtr targetList);

  // Begin (begin true) or end of the lengthy event of that name; both carry the same "EventUuid".
  // A begin of an active name or an end of an inactive one gives an empty event (and a message).
  CDetectorEvent RaiseLengthyEvent(const char* name, bool begin, uint64_t timestamp);
  // A raiser with a new UUID and this factory's group.
  CLengthyDetectorEventRaiser CreateLengthyEventRaiser(const char* name);

 private:
  friend class CLengthyDetectorEventRaiser;

  struct ActiveEvent {
    bool committed = false;
    std::string uuid;
  };
  enum class Bookkeeping { BeginCommit, BeginCancel, EndCommit, EndCancel };

  bool RaiseTargetListAs(const char* eventName, TargetEnumeratorPtr targetList);
  // Applies what a commit or cancel of a lengthy event means for the active-event table.
  void ApplyBookkeeping(const std::string& name, Bookkeeping step);

  Analytics::IDetectorEventSink* sink_;
  Analytics::IDetector* detector_;
  ILogger* logger_;
  UuidGenerator uuidGenerator_;
  std::map<std::string, ActiveEvent> activeEvents_;
  std::string group_;
};

}  // namespace Framework
}  // namespace ZKT8
