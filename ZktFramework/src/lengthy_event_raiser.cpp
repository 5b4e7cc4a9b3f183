/*
 * Raises one lengthy activity as a pair of host events, a begin and later an end, and keeps their
 * order with an atomic state. Raise moves that state to a pending value, creates the host event
 * and hands it out with callbacks; SettleStep completes or undoes the move when the caller commits
 * or cancels. The state lives in a block shared with those callbacks, so an open event can outlast
 * the raiser. A raiser destroyed between begin and end raises the end itself, or leaves that to
 * the event still open. A call out of order ends the process.
 */
#include "ZktFramework/lengthy_event_raiser.h"

#include <chrono>
#include <cstdlib>
#include <utility>

#include "ZktFramework/detector_event_factory.h"
#include "close_settlement.h"
#include "framework_log.h"

namespace ZKT8 {
namespace Framework {

namespace {
const char* const kSetState = "ZKT8::Framework::CLengthyDetectorEventRaiser::setState";
const char* const kDestructor = "ZKT8::Framework::CLengthyDetectorEventRaiser::~CLengthyDetectorEventRaiser";

// The raiser was destroyed while its begin (or end) event was open.
constexpr int32_t kDestroyedDuringBegin = 7;
// Kept apart from Destroyed so that SettleStep can tell that the raiser is gone and that this
// event has to finish its work.
constexpr int32_t kDestroyedDuringEnd = 8;

// Logs both states by number and ends the process; callers need no path after it.
[[noreturn]] void AbortTransition(ILogger* logger, int32_t found, int32_t desired, const char* step) {
  detail::LogAt(
      logger, LogLevelError, __FILE__, __LINE__, kSetState,
      detail::FormatText("CLengthyDetectorEventRaiser: Unexpected state transition from %1% to %2% during %3%", found,
                         desired, step));
  std::abort();
}

uint64_t CurrentUtcMilliseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}
}  // namespace

// Held by the raiser and by the callbacks of its open events. The factory is a plain pointer, so
// it must outlive them all.
struct CLengthyDetectorEventRaiser::Shared {
  CDetectorEventFactory* factory;
  std::string name;
  std::string uuid;
  std::atomic<int32_t> state{Idle};
};

CLengthyDetectorEventRaiser::CLengthyDetectorEventRaiser(CDetectorEventFactory* factory, std::string name,
                                                         std::string uuid, std::string group)
    : factory_(factory), shared_(std::make_shared<Shared>()), group_(std::move(group)) {
  shared_->factory = factory;
  shared_->name = std::move(name);
  shared_->uuid = std::move(uuid);
}

// Open events hold the same block and settle as before. The source is left with a null shared_,
// which its destructor and setState take as moved from.
CLengthyDetectorEventRaiser::CLengthyDetectorEventRaiser(CLengthyDetectorEventRaiser&& other) noexcept
    // NOLINTNEXTLINE(performance-move-constructor-init): the group is copied, the source keeps its own
    : factory_(other.factory_), shared_(std::move(other.shared_)), group_(other.group_) {}

CLengthyDetectorEventRaiser& CLengthyDetectorEventRaiser::operator=(CLengthyDetectorEventRaiser&& other) noexcept {
  if (this != &other) {
    factory_ = other.factory_;
    shared_ = std::move(other.shared_);
  }
  return *this;
}

CLengthyDetectorEventRaiser::~CLengthyDetectorEventRaiser() {
  if (!shared_) {
    return;  // moved from
  }
  int32_t old = shared_->state.load();
  // An event may settle on another thread between the load and the exchange. A failed exchange
  // reloads old, and next is worked out again: if BeginRaised has just become Begun, the second
  // round stores Destroyed and the switch below raises the end.
  for (;;) {
    const int32_t next = old == BeginRaised ? kDestroyedDuringBegin
                         : old == EndRaised ? kDestroyedDuringEnd
                                            : static_cast<int32_t>(Destroyed);
    if (shared_->state.compare_exchange_weak(old, next)) {
      break;
    }
  }
  switch (old) {
    case Idle:
    case Ended:
    case MovedFrom:
    case BeginRaised:  // settled when that event closes
    case EndRaised:
      return;
    // The begin was committed and no end is open, so one is raised here with the current time.
    case Begun:
      try {
        RaiseEndNow(*shared_, group_);
      } catch (...) {
        // A destructor cannot report the host's failure.
      }
      return;
    default:
      detail::LogAt(LoggerOf(factory_), LogLevelError, __FILE__, __LINE__, kDestructor,
                    "CLengthyDetectorEventRaiser: Unexpected state during destruction: " + std::to_string(old));
      std::abort();
  }
}

CDetectorEvent CLengthyDetectorEventRaiser::RaiseBegin(uint64_t timestamp) { return Raise(timestamp, true); }

CDetectorEvent CLengthyDetectorEventRaiser::RaiseEnd(uint64_t timestamp) { return Raise(timestamp, false); }

std::string CLengthyDetectorEventRaiser::GetName() const { return shared_ ? shared_->name : std::string(); }

// A failed exchange writes the state it met into expected, and that value goes to the log. A
// raiser without a block is reported as MovedFrom.
void CLengthyDetectorEventRaiser::setState(int32_t expected, int32_t desired, const char* step) {
  int32_t found = MovedFrom;
  if (shared_ && shared_->state.compare_exchange_strong(expected, desired)) {
    return;
  }
  if (shared_) {
    found = expected;
  }
  AbortTransition(LoggerOf(factory_), found, desired, step);
}

CDetectorEvent CLengthyDetectorEventRaiser::Raise(uint64_t timestamp, bool begin) {
  const int32_t before = begin ? Idle : Begun;
  const int32_t raised = begin ? BeginRaised : EndRaised;
  // The state is claimed before the host is called, so a second call for the same step aborts
  // instead of creating a second event.
  setState(before, raised, begin ? "raising 'begin'" : "raising 'end'");

  Analytics::IDetectorEvent* hostEvent = nullptr;
  try {
    hostEvent = CreateHostEvent(*shared_, timestamp, begin);
  } catch (...) {
    // Back to the earlier state, so that the caller can try the step again after the exception.
    shared_->state.store(before);
    throw;
  }
  if (hostEvent == nullptr) {
    // Nothing was raised: the step is undone at once.
    shared_->state.store(before);
    return CDetectorEvent(nullptr, LoggerOf(factory_), group_, {}, {});
  }

  // The callbacks capture copies and not this, because the raiser may be moved or destroyed before
  // the event is settled.
  std::shared_ptr<Shared> shared = shared_;
  const std::string group = group_;
  detail::SettledCallbacks callbacks =
      detail::MakeSettledCallbacks([shared, group, begin] { SettleStep(shared, group, begin, true); },
                                   [shared, group, begin] { SettleStep(shared, group, begin, false); });
  CDetectorEvent event(hostEvent, LoggerOf(factory_), group_, std::move(callbacks.onCommit),
                       std::move(callbacks.onCancel));
  if (!shared_->uuid.empty() && event.IsValid()) {
    event.SetValue("EventUuid", shared_->uuid.c_str());
  }
  return event;
}

// Commit leads from begin to Begun and from end to Ended; cancel leads back to Idle or Begun, so a
// cancelled end can be raised again.
void CLengthyDetectorEventRaiser::SettleStep(const std::shared_ptr<Shared>& shared, const std::string& group,
                                             bool begin, bool committed) {
  const int32_t expected = begin ? BeginRaised : EndRaised;
  const int32_t desired = begin ? (committed ? Begun : Idle) : (committed ? Ended : Begun);
  const char* step =
      begin ? (committed ? "'begin' commit" : "'begin' cancel") : (committed ? "'end' commit" : "'end' cancel");
  int32_t found = expected;
  if (shared->state.compare_exchange_strong(found, desired)) {
    return;
  }
  const int32_t orphaned = begin ? kDestroyedDuringBegin : kDestroyedDuringEnd;
  // The raiser died while this event was open. If the step leaves the activity Begun, by a
  // committed begin or a cancelled end, nobody else can end it and the end is raised here. A
  // cancelled begin or a committed end needs nothing more.
  if (found == orphaned && shared->state.compare_exchange_strong(found, Destroyed)) {
    if (desired == Begun) {
      RaiseEndNow(*shared, group);
    }
    return;
  }
  AbortTransition(LoggerOf(shared->factory), found, desired, step);
}

// The event gets empty callbacks, so its commit does not come back to SettleStep. Exceptions pass
// to the caller.
void CLengthyDetectorEventRaiser::RaiseEndNow(Shared& shared, const std::string& group) {
  CDetectorEvent event(CreateHostEvent(shared, CurrentUtcMilliseconds(), false), LoggerOf(shared.factory), group, {},
                       {});
  if (!shared.uuid.empty() && event.IsValid()) {
    event.SetValue("EventUuid", shared.uuid.c_str());
  }
  event.Commit();
}

// Needs a factory that is not null, unlike LoggerOf.
Analytics::IDetectorEvent* CLengthyDetectorEventRaiser::CreateHostEvent(Shared& shared, uint64_t timestamp,
                                                                        bool begin) {
  CDetectorEventFactory& factory = *shared.factory;
  return factory.sink_->CreateEvent(factory.detector_, shared.name.c_str(), timestamp,
                                    begin ? EventKindBegin : EventKindEnd);
}

ILogger* CLengthyDetectorEventRaiser::LoggerOf(const CDetectorEventFactory* factory) {
  return factory != nullptr ? factory->logger_ : nullptr;
}

}  // namespace Framework
}  // namespace ZKT8
