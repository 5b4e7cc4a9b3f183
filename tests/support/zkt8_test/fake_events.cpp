/*
 * Records what a detector does with its host's events, so tests can inspect it afterwards. The
 * sink creates each event under its mutex, keeps it in a unique_ptr and hands out raw pointers,
 * which stay valid as long as the sink lives. An event serves as its own adjuster: the setters
 * pass through Refuses, which logs the name before deciding. Commit or Discard then closes the
 * event, once; the setters themselves do not look at the state.
 */
#include "zkt8_test/fake_events.h"

#include <utility>

#include "zkt8_test/contract_views.h"

namespace Zkt8Test {

namespace {
// Building a std::string from a null pointer is undefined, so null names and texts become the
// empty string here.
std::string TextOf(const char* text) { return text != nullptr ? text : ""; }
}  // namespace

FakeDetectorEvent::FakeDetectorEvent(ZKT8::Analytics::IDetector* detector, std::string name, uint64_t timestamp,
                                     int32_t kind, EventBehaviour behaviour)
    : detector_(detector),
      name_(std::move(name)),
      timestamp_(timestamp),
      kind_(kind),
      behaviour_(std::move(behaviour)) {}

std::string FakeDetectorEvent::Text(const std::string& name) const {
  auto found = values_.find(name);
  // The type is checked before std::get, which would throw for a value of another type. A name
  // holding an int32_t therefore reads as empty, just like a missing one.
  if (found == values_.end() || !std::holds_alternative<std::string>(found->second)) {
    return "";
  }
  return std::get<std::string>(found->second);
}

const void* FakeDetectorEvent::QueryContract(const char* contractName) const {
  return const_cast<FakeDetectorEvent*>(this)->QueryContract(contractName);
}

void* FakeDetectorEvent::QueryContract(const char* contractName) {
  // The IContract view is taken by way of IDetectorEvent, so each request gets the same base
  // subobject. FindView casts directly and could not choose between two IContract bases.
  if (ZKT8::IsContractName<ZKT8::IContract>(contractName)) {
    return static_cast<ZKT8::IContract*>(static_cast<ZKT8::Analytics::IDetectorEvent*>(this));
  }
  return FindView<ZKT8::Analytics::IDetectorEvent, ZKT8::Analytics::IEventArgsAdjuster>(this, contractName);
}

int32_t FakeDetectorEvent::Commit() {
  // Counted before the state check, so repeated calls show up: two commits give a count of 2, with
  // Ok for the first and InvalidArgument for the second.
  ++commitCalls_;
  if (state_ != State::Open) {
    return ZKT8::InvalidArgument;
  }
  state_ = State::Committed;
  return ZKT8::Ok;
}

int32_t FakeDetectorEvent::Discard() {
  ++discardCalls_;
  // An event that was already committed stays Committed; the failed discard only raises the
  // counter.
  if (state_ != State::Open) {
    return ZKT8::InvalidArgument;
  }
  state_ = State::Discarded;
  return ZKT8::Ok;
}

ZKT8::Analytics::IEventArgsAdjuster* FakeDetectorEvent::GetArgsAdjuster() {
  // Requests answered with null count as well.
  ++adjusterRequests_;
  return behaviour_.noAdjuster ? nullptr : this;
}

bool FakeDetectorEvent::Refuses(const std::string& name) {
  // Logged before the decision, so SetCalls also shows refused names. Each setter must call this
  // exactly once, or the log gains duplicates.
  setCalls_.push_back(name);
  return behaviour_.refuseAll || behaviour_.refusedNames.count(name) != 0;
}

int32_t FakeDetectorEvent::Store(const char* name, EventValue value) {
  const std::string key = TextOf(name);
  // A refused call leaves an earlier value of the same name in place; an accepted one overwrites
  // it, even with another type.
  if (Refuses(key)) {
    return ZKT8::BadValue;
  }
  values_[key] = std::move(value);
  return ZKT8::Ok;
}

// TextOf makes a std::string, so the variant picks its text alternative and the event keeps its
// own copy of the characters.
int32_t FakeDetectorEvent::SetValue(const char* name, const char* value) { return Store(name, TextOf(value)); }
int32_t FakeDetectorEvent::SetValue(const char* name, double value) { return Store(name, value); }
int32_t FakeDetectorEvent::SetValue(const char* name, int32_t value) { return Store(name, value); }
int32_t FakeDetectorEvent::SetValue(const char* name, bool value) { return Store(name, value); }
// Going through Store gives the unnamed value the same logging and refusal as the named ones.
int32_t FakeDetectorEvent::SetUInt64Value(uint64_t value) { return Store("", value); }

int32_t FakeDetectorEvent::SetRectangles(const char* name, ZKT8::IRectangleEnumerator* rectangles) {
  if (Refuses(TextOf(name))) {
    return ZKT8::BadValue;
  }
  // Only the pointer is kept, and a later accepted call replaces it. The enumerator must outlive
  // any use of it through Rectangles().
  rectangles_ = rectangles;
  return ZKT8::Ok;
}

int32_t FakeDetectorEvent::SetMask(const char* name, ZKT8::IContract* mask) {
  if (Refuses(TextOf(name))) {
    return ZKT8::BadValue;
  }
  mask_ = mask;
  return ZKT8::Ok;
}

int32_t FakeDetectorEvent::SetPolylines(const char* name, ZKT8::IPolylineEnumerator* polylines) {
  if (Refuses(TextOf(name))) {
    return ZKT8::BadValue;
  }
  polylines_ = polylines;
  return ZKT8::Ok;
}

int32_t FakeDetectorEvent::SetMultimediaBuffer(const char* name, ZKT8::MFF::IMediaFrame* buffer) {
  // The host owns the buffer whatever it answers.
  buffer_ = buffer;
  // Buffer and name are recorded before the refusal is decided, unlike in the other setters, so a
  // test can see the buffer in both cases.
  bufferName_ = TextOf(name);
  return Refuses(bufferName_) ? ZKT8::BadValue : ZKT8::Ok;
}

std::vector<FakeDetectorEvent*> FakeEventSink::Events() const {
  // The lock covers copying the list, not the events themselves. Growth of events_ moves the
  // unique_ptrs but not the events they point to.
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<FakeDetectorEvent*> events;
  for (const auto& event : events_) {
    events.push_back(event.get());
  }
  return events;
}

std::vector<FakeDetectorEvent*> FakeEventSink::CommittedEvents() const {
  std::vector<FakeDetectorEvent*> committed;
  // Events() takes the mutex itself. Locking it here too would lock a non-recursive mutex twice on
  // one thread.
  for (FakeDetectorEvent* event : Events()) {
    if (event->GetState() == FakeDetectorEvent::State::Committed) {
      committed.push_back(event);
    }
  }
  return committed;
}

std::vector<FakeDetectorEvent*> FakeEventSink::EventsNamed(const std::string& name) const {
  std::vector<FakeDetectorEvent*> named;
  for (FakeDetectorEvent* event : Events()) {
    if (event->Name() == name) {
      named.push_back(event);
    }
  }
  return named;
}

FakeDetectorEvent* FakeEventSink::LastEvent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_.empty() ? nullptr : events_.back().get();
}

const void* FakeEventSink::QueryContract(const char* contractName) const {
  return const_cast<FakeEventSink*>(this)->QueryContract(contractName);
}

void* FakeEventSink::QueryContract(const char* contractName) {
  return FindView<ZKT8::IContract, ZKT8::Analytics::IDetectorEventSink>(this, contractName);
}

ZKT8::Analytics::IDetectorEvent* FakeEventSink::CreateEvent(ZKT8::Analytics::IDetector* detector, const char* name,
                                                            uint64_t timestamp, int32_t kind) {
  return Create(detector, name, timestamp, kind);
}

ZKT8::Analytics::IDetectorEvent* FakeEventSink::CreateTargetListEvent(ZKT8::Analytics::IDetector* detector,
                                                                      const char* name, uint64_t timestamp) {
  // Takes the same path as CreateEvent, so an event created there with kind 0 is recorded alike.
  return Create(detector, name, timestamp, FakeDetectorEvent::kTargetListKind);
}

ZKT8::Analytics::IDetectorEvent* FakeEventSink::Create(ZKT8::Analytics::IDetector* detector, const char* name,
                                                       uint64_t timestamp, int32_t kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted before the null answer below, so refused creations are included.
  ++createCalls_;
  if (!createsEvents_) {
    return nullptr;
  }
  // The event gets its own copy of behaviour_, so changing one event's behaviour leaves the sink
  // and the other events alone.
  events_.push_back(std::make_unique<FakeDetectorEvent>(detector, TextOf(name), timestamp, kind, behaviour_));
  return events_.back().get();
}

}  // namespace Zkt8Test
