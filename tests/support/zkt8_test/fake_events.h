#pragma once
// The host's event sink and its events. Each event keeps what it was created with, the values set on it and
// whether it was committed or discarded. The sink owns its events; tests configure refusals on the sink
// (they apply to the events it creates afterwards) or on one event.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "zkt8/detector.h"
#include "zkt8/events.h"

namespace Zkt8Test {

// Text, double, int, bool, or the unnamed unsigned 64-bit value.
using EventValue = std::variant<std::string, double, int32_t, bool, uint64_t>;

struct EventBehaviour {
  std::set<std::string> refusedNames;  // SetValue / SetMultimediaBuffer / ... of these names answer an error
  bool refuseAll = false;
  bool noAdjuster = false;  // GetArgsAdjuster answers null
};

class FakeDetectorEvent : public ZKT8::Analytics::IDetectorEvent, public ZKT8::Analytics::IEventArgsAdjuster {
 public:
  enum class State { Open, Committed, Discarded };
  static constexpr int32_t kTargetListKind = 0;  // kind recorded for CreateTargetListEvent

  FakeDetectorEvent(ZKT8::Analytics::IDetector* detector, std::string name, uint64_t timestamp, int32_t kind,
                    EventBehaviour behaviour);

  EventBehaviour& Behaviour() { return behaviour_; }

  ZKT8::Analytics::IDetector* Detector() const { return detector_; }
  const std::string& Name() const { return name_; }
  uint64_t Timestamp() const { return timestamp_; }
  int32_t Kind() const { return kind_; }
  State GetState() const { return state_; }
  int CommitCalls() const { return commitCalls_; }
  int DiscardCalls() const { return discardCalls_; }
  int AdjusterRequests() const { return adjusterRequests_; }

  // Values accepted by the host, by name (the unnamed 64-bit value under "").
  const std::map<std::string, EventValue>& Values() const { return values_; }
  bool HasValue(const std::string& name) const { return values_.count(name) != 0; }
  // The accepted text value of the name, or "" when there is none.
  std::string Text(const std::string& name) const;
  // Names of every setter call, accepted or refused, in order.
  const std::vector<std::string>& SetCalls() const { return setCalls_; }

  // The buffer handed over with SetMultimediaBuffer (the host owns it; the fake never releases it).
  ZKT8::MFF::IMediaFrame* MultimediaBuffer() const { return buffer_; }
  const std::string& MultimediaBufferName() const { return bufferName_; }
  ZKT8::IRectangleEnumerator* Rectangles() const { return rectangles_; }
  ZKT8::IContract* Mask() const { return mask_; }
  ZKT8::IPolylineEnumerator* Polylines() const { return polylines_; }

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;

  int32_t Commit() override;
  int32_t Discard() override;
  ZKT8::Analytics::IEventArgsAdjuster* GetArgsAdjuster() override;

  int32_t SetValue(const char* name, const char* value) override;
  int32_t SetValue(const char* name, double value) override;
  int32_t SetValue(const char* name, int32_t value) override;
  int32_t SetValue(const char* name, bool value) override;
  int32_t SetRectangles(const char* name, ZKT8::IRectangleEnumerator* rectangles) override;
  int32_t SetMask(const char* name, ZKT8::IContract* mask) override;
  int32_t SetPolylines(const char* name, ZKT8::IPolylineEnumerator* polylines) override;
  int32_t SetMultimediaBuffer(const char* name, ZKT8::MFF::IMediaFrame* buffer) override;
  int32_t SetUInt64Value(uint64_t value) override;

 private:
  // Records the call; true when the host refuses it.
  bool Refuses(const std::string& name);
  int32_t Store(const char* name, EventValue value);

  ZKT8::Analytics::IDetector* detector_;
  std::string name_;
  uint64_t timestamp_;
  int32_t kind_;
  EventBehaviour behaviour_;
  State state_ = State::Open;
  int commitCalls_ = 0;
  int discardCalls_ = 0;
  int adjusterRequests_ = 0;
  std::map<std::string, EventValue> values_;
  std::vector<std::string> setCalls_;
  ZKT8::MFF::IMediaFrame* buffer_ = nullptr;
  std::string bufferName_;
  ZKT8::IRectangleEnumerator* rectangles_ = nullptr;
  ZKT8::IContract* mask_ = nullptr;
  ZKT8::IPolylineEnumerator* polylines_ = nullptr;
};

class FakeEventSink : public ZKT8::Analytics::IDetectorEventSink {
 public:
  // Behaviour given to every event created from now on.
  EventBehaviour& NewEventBehaviour() { return behaviour_; }
  // When false, CreateEvent and CreateTargetListEvent answer null.
  void SetCreatesEvents(bool createsEvents) { createsEvents_ = createsEvents; }

  // Every event created so far, in order of creation.
  std::vector<FakeDetectorEvent*> Events() const;
  std::vector<FakeDetectorEvent*> CommittedEvents() const;
  std::vector<FakeDetectorEvent*> EventsNamed(const std::string& name) const;
  // The last event created, or null.
  FakeDetectorEvent* LastEvent() const;
  // Calls of CreateEvent and CreateTargetListEvent, including those answered with null.
  int CreateCalls() const { return createCalls_; }

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;
  ZKT8::Analytics::IDetectorEvent* CreateEvent(ZKT8::Analytics::IDetector* detector, const char* name,
                                               uint64_t timestamp, int32_t kind) override;
  ZKT8::Analytics::IDetectorEvent* CreateTargetListEvent(ZKT8::Analytics::IDetector* detector, const char* name,
                                                         uint64_t timestamp) override;

 private:
  ZKT8::Analytics::IDetectorEvent* Create(ZKT8::Analytics::IDetector* detector, const char* name, uint64_t timestamp,
                                          int32_t kind);

  mutable std::mutex mutex_;
  EventBehaviour behaviour_;
  bool createsEvents_ = true;
  int createCalls_ = 0;
  std::vector<std::unique_ptr<FakeDetectorEvent>> events_;
};

}  // namespace Zkt8Test
