/*
 * Hands a detector event objects to fill in, and turns the committed ones into JSON for the event
 * writer. The sink owns each event from its creation until the detector commits or discards it;
 * both calls lead back to the sink, which removes the event, counts it and destroys it. In
 * between, the setters gather JSON values and media buffers inside the event. A mutex guards the
 * table of open events and the counters, but not an event's own contents.
 */
#include "event_sink.h"

#include <utility>

#include "contract_views.h"
#include "event_writer.h"
#include "host_logger.h"
#include "target_list.h"
#include "zkt8/geometry.h"

namespace ZorvanHost {

namespace {

// A kind outside the known ones is still written, as "unknown", rather than refused.
const char* KindName(int32_t kind) {
  switch (kind) {
    case HostEvent::kTargetListKind:
      return "targetList";
    case ZKT8::EventKindBegin:
      return "begin";
    case ZKT8::EventKindEnd:
      return "end";
    case ZKT8::EventKindInstant:
      return "instant";
    default:
      return "unknown";
  }
}

// Only the host's own target lists can describe their content; for other buffers just the
// timestamp is recorded.
Json::Value DescribeBuffer(const ZKT8::MFF::IMediaFrame* buffer) {
  if (const auto* list = dynamic_cast<const TargetList*>(buffer)) {
    return list->Describe();
  }
  Json::Value described(Json::objectValue);
  described["time"] = Json::UInt64(buffer->GetTimestamp());
  return described;
}

}  // namespace

HostEvent::HostEvent(EventSink& sink, std::string name, uint64_t timestamp, int32_t kind)
    : sink_(sink), name_(std::move(name)), timestamp_(timestamp), kind_(kind) {}

// The event holds one reference per stored buffer and gives it back here, whether it was
// committed, discarded or left open.
HostEvent::~HostEvent() {
  for (auto& [name, buffer] : buffers_) {
    buffer->Release();
  }
}

Json::Value HostEvent::Describe() const {
  Json::Value event(Json::objectValue);
  event["event"] = name_;
  event["kind"] = KindName(kind_);
  event["time"] = Json::UInt64(timestamp_);
  event["values"] = values_;
  // Extras become top-level members beside "values", so a rectangle list named "zone" ends up
  // under "rectangles", then "zone".
  for (const auto& member : extras_.getMemberNames()) {
    event[member] = extras_[member];
  }
  if (!buffers_.empty()) {
    Json::Value& buffers = event["buffers"] = Json::Value(Json::objectValue);
    for (const auto& [name, buffer] : buffers_) {
      buffers[name] = DescribeBuffer(buffer);
    }
  }
  return event;
}

const void* HostEvent::QueryContract(const char* contractName) const {
  return const_cast<HostEvent*>(this)->QueryContract(contractName);
}

void* HostEvent::QueryContract(const char* contractName) {
  // Answered separately, by way of IDetectorEvent, so that a request for IContract gets that one
  // base.
  if (ZKT8::IsContractName<ZKT8::IContract>(contractName)) {
    return static_cast<ZKT8::IContract*>(static_cast<ZKT8::Analytics::IDetectorEvent*>(this));
  }
  return FindView<ZKT8::Analytics::IDetectorEvent, ZKT8::Analytics::IEventArgsAdjuster>(this, contractName);
}

// The sink destroys this event inside Close, so no member may be touched after that call, and the
// detector must drop its pointer.
int32_t HostEvent::Commit() {
  sink_.Close(this, true);
  return ZKT8::Ok;
}

int32_t HostEvent::Discard() {
  sink_.Close(this, false);
  return ZKT8::Ok;
}

// A null member selects the plain values; otherwise the named group is created on first use.
// Storing the same name again replaces the earlier value.
int32_t HostEvent::Store(const char* member, const char* name, Json::Value value) {
  if (name == nullptr) {
    return ZKT8::InvalidArgument;
  }
  Json::Value& target = member == nullptr ? values_ : extras_[member];
  target[name] = std::move(value);
  return ZKT8::Ok;
}

// Null is turned away first because a Json::Value cannot be built from a null string.
int32_t HostEvent::SetValue(const char* name, const char* value) {
  if (value == nullptr) {
    return ZKT8::InvalidArgument;
  }
  return Store(nullptr, name, value);
}

int32_t HostEvent::SetValue(const char* name, double value) { return Store(nullptr, name, value); }

int32_t HostEvent::SetValue(const char* name, int32_t value) { return Store(nullptr, name, value); }

int32_t HostEvent::SetValue(const char* name, bool value) { return Store(nullptr, name, value); }

// Each rectangle becomes [x, y, width, height]. Null entries are skipped, so the list can be
// shorter than the enumeration, and an empty enumeration is stored as []. A null name is refused
// only by Store, after the walk.
int32_t HostEvent::SetRectangles(const char* name, ZKT8::IRectangleEnumerator* rectangles) {
  if (rectangles == nullptr) {
    return ZKT8::InvalidArgument;
  }
  Json::Value list(Json::arrayValue);
  rectangles->Reset();
  while (rectangles->MoveNext()) {
    const ZKT8::IRectangle* rectangle = rectangles->GetCurrent();
    if (rectangle == nullptr) {
      continue;
    }
    const ZKT8::RectangleData data = rectangle->GetRectangle();
    Json::Value numbers(Json::arrayValue);
    for (double value : {data.x, data.y, data.width, data.height}) {
      numbers.append(value);
    }
    list.append(numbers);
  }
  return Store("rectangles", name, list);
}

int32_t HostEvent::SetMask(const char* name, ZKT8::IContract* mask) {
  if (mask == nullptr) {
    return ZKT8::InvalidArgument;
  }
  // A mask's content is the host's own format; only its presence is recorded.
  return Store("masks", name, true);
}

// Each polyline becomes a list of pairs: points (0, 0) and (1, 2) give [[0, 0], [1, 2]]. A
// polyline without points stays in the list as [], while a null one is left out.
int32_t HostEvent::SetPolylines(const char* name, ZKT8::IPolylineEnumerator* polylines) {
  if (polylines == nullptr) {
    return ZKT8::InvalidArgument;
  }
  Json::Value list(Json::arrayValue);
  polylines->Reset();
  while (polylines->MoveNext()) {
    ZKT8::IPolyline* polyline = polylines->GetCurrent();
    if (polyline == nullptr) {
      continue;
    }
    Json::Value points(Json::arrayValue);
    polyline->Reset();
    while (polyline->MoveNext()) {
      const ZKT8::PolylinePoint point = polyline->GetCurrent();
      Json::Value pair(Json::arrayValue);
      pair.append(point.x);
      pair.append(point.y);
      points.append(pair);
    }
    list.append(points);
  }
  return Store("polylines", name, list);
}

// Takes over the caller's reference, even when the name is refused, so the caller must not release
// the buffer after passing it.
int32_t HostEvent::SetMultimediaBuffer(const char* name, ZKT8::MFF::IMediaFrame* buffer) {
  if (buffer == nullptr) {
    return ZKT8::InvalidArgument;
  }
  if (name == nullptr) {
    buffer->Release();
    return ZKT8::InvalidArgument;
  }
  // emplace leaves an existing entry alone, so for a repeated name the old buffer is released
  // before the new one takes its place.
  auto [found, inserted] = buffers_.emplace(name, buffer);
  if (!inserted) {
    found->second->Release();
    found->second = buffer;
  }
  return ZKT8::Ok;
}

int32_t HostEvent::SetUInt64Value(uint64_t value) {
  extras_["uint64Value"] = Json::UInt64(value);
  return ZKT8::Ok;
}

EventSink::EventSink(EventWriter& writer, HostLogger& logger) : writer_(writer), logger_(logger) {}

// Events still open are destroyed with the table and never written; the warning is their only
// trace.
EventSink::~EventSink() {
  if (!open_.empty()) {
    logger_.Warning("host: " + std::to_string(open_.size()) +
                    " event(s) were neither committed nor discarded by the detector");
  }
}

uint64_t EventSink::Committed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return committed_;
}

uint64_t EventSink::Discarded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return discarded_;
}

// A subset of Committed: a committed target list raises both counters, a discarded one neither.
uint64_t EventSink::TargetListsCommitted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return targetLists_;
}

const void* EventSink::QueryContract(const char* contractName) const {
  return const_cast<EventSink*>(this)->QueryContract(contractName);
}

void* EventSink::QueryContract(const char* contractName) {
  return FindView<ZKT8::IContract, ZKT8::Analytics::IDetectorEventSink>(this, contractName);
}

// The detector is only checked for null, not kept. The returned event belongs to the sink and is
// valid until it is committed or discarded.
ZKT8::Analytics::IDetectorEvent* EventSink::CreateEvent(ZKT8::Analytics::IDetector* detector, const char* name,
                                                        uint64_t timestamp, int32_t kind) {
  if (detector == nullptr || name == nullptr) {
    logger_.Warning("host: an event was asked for without a detector or a name");
    return nullptr;
  }
  return Open(name, timestamp, kind);
}

ZKT8::Analytics::IDetectorEvent* EventSink::CreateTargetListEvent(ZKT8::Analytics::IDetector* detector,
                                                                  const char* name, uint64_t timestamp) {
  if (detector == nullptr || name == nullptr) {
    logger_.Warning("host: a target-list event was asked for without a detector or a name");
    return nullptr;
  }
  return Open(name, timestamp, HostEvent::kTargetListKind);
}

// The event is built before the lock is taken, and its address serves as the key by which Close
// finds it again.
ZKT8::Analytics::IDetectorEvent* EventSink::Open(const char* name, uint64_t timestamp, int32_t kind) {
  auto event = std::make_unique<HostEvent>(*this, name, timestamp, kind);
  HostEvent* created = event.get();
  std::lock_guard<std::mutex> lock(mutex_);
  open_.emplace(created, std::move(event));
  return created;
}

// The pointer is used only as a lookup key until it is found, so an unknown one is logged without
// being dereferenced.
void EventSink::Close(HostEvent* event, bool committed) {
  std::unique_ptr<HostEvent> closing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = open_.find(event);
    if (found == open_.end()) {
      logger_.Error("host: an unknown event was committed or discarded");
      return;
    }
    // Ownership moves out before the erase, keeping the event alive for Describe. It is destroyed
    // on return, after the lock is released, so releasing its buffers does not hold up other
    // threads.
    closing = std::move(found->second);
    open_.erase(found);
    ++(committed ? committed_ : discarded_);
    if (committed && closing->Kind() == HostEvent::kTargetListKind) {
      ++targetLists_;
    }
  }
  // Written outside the lock so that slow output does not block the opening of events. Lines from
  // threads committing at once may therefore come in a different order than they were counted.
  if (committed) {
    writer_.Write(closing->Describe());
  }
}

}  // namespace ZorvanHost
