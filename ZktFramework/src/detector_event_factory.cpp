/*
 * Creates host events for one detector and wraps them in CDetectorEvent with the factory's logger
 * and group. Ordinary and target list events carry no callbacks. Lengthy events pair a begin with
 * a later end through activeEvents_, which maps the event name to the UUID both carry.
 * RaiseLengthyEvent updates that table before asking the host for an event, and ApplyBookkeeping
 * completes or undoes the update when the event closes. The table has no lock, so callers must
 * keep these steps from overlapping.
 */
#include "ZktFramework/detector_event_factory.h"

#include <stdexcept>
#include <utility>

#include "ZktFramework/detector_groups.h"
#include "ZktFramework/lengthy_event_raiser.h"
#include "close_settlement.h"
#include "framework_log.h"

namespace ZKT8 {
namespace Framework {

namespace {
const char* const kRaiseLengthyEvent = "ZKT8::Framework::CDetectorEventFactory::RaiseLengthyEvent";
const char* const kRaiseLengthyEventCallback =
    "ZKT8::Framework::CDetectorEventFactory::RaiseLengthyEvent::<lambda>::operator ()";
}  // namespace

CDetectorEventFactory::CDetectorEventFactory(Analytics::IDetector* detector, Analytics::IDetectorEventSink* sink,
                                             ILogger* logger, const std::string& group)
    : sink_(sink), detector_(detector), logger_(logger), group_(group) {
  if (!IsValidDetectorGroup(group_)) {
    throw std::logic_error("Incorrect detector group");
  }
}

CDetectorEvent CDetectorEventFactory::CreateEvent(const char* name, uint64_t timestamp) {
  return CDetectorEvent(sink_->CreateEvent(detector_, name, timestamp, EventKindInstant), logger_, group_, {}, {});
}

CDetectorEvent CDetectorEventFactory::CreateTargetListEvent(const char* name, uint64_t timestamp) {
  return CDetectorEvent(sink_->CreateTargetListEvent(detector_, name, timestamp), logger_, group_, {}, {});
}

bool CDetectorEventFactory::RaiseTargetList(TargetEnumeratorPtr targetList) {
  return RaiseTargetListAs("TargetList", std::move(targetList));
}

bool CDetectorEventFactory::RaiseHumanBoneTargetList(TargetEnumeratorPtr targetList) {
  return RaiseTargetListAs("HumanBoneTargetList", std::move(targetList));
}

bool CDetectorEventFactory::RaiseTargetListAs(const char* eventName, TargetEnumeratorPtr targetList) {
  if (!targetList) {
    return false;
  }
  // The time has to be read before release() empties targetList below.
  CDetectorEvent event = CreateTargetListEvent(eventName, targetList->GetTimestamp());
  MultimediaBufferPtr buffer(targetList.release());
  event.SetMultimediaBuffer(eventName, buffer);
  // Does nothing once the list went to the host; if the event had no adjuster or had already
  // failed, the list is still held here and is released now.
  buffer.reset();
  return event.Commit();
}

CDetectorEvent CDetectorEventFactory::RaiseLengthyEvent(const char* name, bool begin, uint64_t timestamp) {
  if (name == nullptr) {
    return CDetectorEvent(nullptr, nullptr, group_, {}, {});
  }
  const std::string key(name);
  auto found = activeEvents_.find(key);
  if (begin && found != activeEvents_.end()) {
    detail::LogAt(logger_, LogLevelWarning, __FILE__, __LINE__, kRaiseLengthyEvent,
                  "CDetectorEventFactory: there is already active event");
    return CDetectorEvent(nullptr, nullptr, group_, {}, {});
  }
  if (!begin && found == activeEvents_.end()) {
    detail::LogAt(logger_, LogLevelWarning, __FILE__, __LINE__, kRaiseLengthyEvent,
                  "CDetectorEventFactory: there is no active event");
    return CDetectorEvent(nullptr, nullptr, group_, {}, {});
  }

  std::string uuid;
  if (begin) {
    uuid = uuidGenerator_.NewUuidText();
    // The entry must exist before the callbacks can run: if the host creates no event, the cancel
    // action runs when the last callback copy is destroyed, and it looks the name up to erase it.
    activeEvents_.emplace(key, ActiveEvent{false, uuid});
  } else {
    // Cleared while the end is open, so that its outcome isn't reported as a second commit. The
    // entry itself stays, which keeps a new begin of this name refused until the end is committed.
    found->second.committed = false;
    uuid = found->second.uuid;
  }
  const Bookkeeping onCommit = begin ? Bookkeeping::BeginCommit : Bookkeeping::EndCommit;
  const Bookkeeping onCancel = begin ? Bookkeeping::BeginCancel : Bookkeeping::EndCancel;
  // The key is captured by value because the caller's name may be gone when the event closes. The
  // captured this means the factory must outlive each lengthy event it returns.
  detail::SettledCallbacks callbacks =
      detail::MakeSettledCallbacks([this, key, onCommit] { ApplyBookkeeping(key, onCommit); },
                                   [this, key, onCancel] { ApplyBookkeeping(key, onCancel); });

  Analytics::IDetectorEvent* hostEvent =
      sink_->CreateEvent(detector_, name, timestamp, begin ? EventKindBegin : EventKindEnd);
  CDetectorEvent event(hostEvent, logger_, group_, std::move(callbacks.onCommit), std::move(callbacks.onCancel));
  if (event.IsValid()) {
    event.SetValue("EventUuid", uuid.c_str());
  }
  return event;
}

void CDetectorEventFactory::ApplyBookkeeping(const std::string& name, Bookkeeping step) {
  struct Messages {
    const char* absent;
    const char* alreadyCommitted;
  };
  // Indexed by the Bookkeeping value, so the rows must keep the enum's order: EndCommit is 2 and
  // picks the third row.
  static const Messages kMessages[] = {
      {"CDetectorEventFactory: there is no active event after successful begin commit",
       "CDetectorEventFactory: active event begin has been commited twice"},
      {"CDetectorEventFactory: there is no active event after begin cancel",
       "CDetectorEventFactory: canceled begin of already commited event"},
      {"CDetectorEventFactory: there is no active event after end commit",
       "CDetectorEventFactory: active event end has been commited twice"},
      {"CDetectorEventFactory: there is no active event after end cancel",
       "CDetectorEventFactory: canceled end of already commited event"},
  };
  const Messages& messages = kMessages[static_cast<int>(step)];
  auto found = activeEvents_.find(name);
  if (found == activeEvents_.end()) {
    detail::LogAt(logger_, LogLevelWarning, __FILE__, __LINE__, kRaiseLengthyEventCallback, messages.absent);
    return;
  }
  // Only a warning: the step is still applied below.
  if (found->second.committed) {
    detail::LogAt(logger_, LogLevelWarning, __FILE__, __LINE__, kRaiseLengthyEventCallback, messages.alreadyCommitted);
  }
  // A committed begin and a cancelled end both leave the event running; the other two remove the
  // name, so its next begin draws a new UUID. For example, begin, commit, end, cancel takes
  // committed through false, true, false, true with one UUID throughout.
  switch (step) {
    case Bookkeeping::BeginCommit:
    case Bookkeeping::EndCancel:
      found->second.committed = true;
      break;
    case Bookkeeping::BeginCancel:
    case Bookkeeping::EndCommit:
      activeEvents_.erase(found);
      break;
  }
}

CLengthyDetectorEventRaiser CDetectorEventFactory::CreateLengthyEventRaiser(const char* name) {
  // A null name becomes an empty one, as std::string can't be built from null. No entry is made in
  // activeEvents_ here.
  return CLengthyDetectorEventRaiser(this, name != nullptr ? name : "", uuidGenerator_.NewUuidText(), group_);
}

}  // namespace Framework
}  // namespace ZKT8
