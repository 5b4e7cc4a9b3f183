#pragma once
// The host's event sink and its events. An event gathers the values a detector sets on it; committing it
// hands it to the event writer, discarding it drops it. Either way the event is gone afterwards.

#include <json/value.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zkt8/events.h"

namespace ZorvanHost {

class EventWriter;
class HostLogger;
class EventSink;

class HostEvent : public ZKT8::Analytics::IDetectorEvent, public ZKT8::Analytics::IEventArgsAdjuster {
 public:
  // kind: an EventKind, or kTargetListKind for target-list events.
  static constexpr int32_t kTargetListKind = 0;

  HostEvent(EventSink& sink, std::string name, uint64_t timestamp, int32_t kind);
  ~HostEvent() override;

  // {"event", "kind", "time", "values"} and, when set, "buffers", "rectangles", "polylines", "masks",
  // "uint64Value".
  Json::Value Describe() const;
  const std::string& Name() const { return name_; }
  int32_t Kind() const { return kind_; }

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;

  int32_t Commit() override;
  int32_t Discard() override;
  ZKT8::Analytics::IEventArgsAdjuster* GetArgsAdjuster() override { return this; }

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
  int32_t Store(const char* member, const char* name, Json::Value value);

  EventSink& sink_;
  std::string name_;
  uint64_t timestamp_;
  int32_t kind_;
  Json::Value values_{Json::objectValue};
  Json::Value extras_{Json::objectValue};
  std::map<std::string, ZKT8::MFF::IMediaFrame*> buffers_;  // owned: given back with Release
};

class EventSink : public ZKT8::Analytics::IDetectorEventSink {
 public:
  // Borrows both; they outlive the sink.
  EventSink(EventWriter& writer, HostLogger& logger);
  // Events never committed nor discarded are dropped here, with a warning.
  ~EventSink() override;

  uint64_t Committed() const;
  uint64_t Discarded() const;
  // Of the committed events, the target lists.
  uint64_t TargetListsCommitted() const;

  const void* QueryContract(const char* contractName) const override;
  void* QueryContract(const char* contractName) override;
  ZKT8::Analytics::IDetectorEvent* CreateEvent(ZKT8::Analytics::IDetector* detector, const char* name,
                                               uint64_t timestamp, int32_t kind) override;
  ZKT8::Analytics::IDetectorEvent* CreateTargetListEvent(ZKT8::Analytics::IDetector* detector, const char* name,
                                                         uint64_t timestamp) override;

 private:
  friend class HostEvent;
  // Writes a committed event; then the event is deleted.
  void Close(HostEvent* event, bool committed);
  ZKT8::Analytics::IDetectorEvent* Open(const char* name, uint64_t timestamp, int32_t kind);

  EventWriter& writer_;
  HostLogger& logger_;
  mutable std::mutex mutex_;
  std::map<HostEvent*, std::unique_ptr<HostEvent>> open_;
  uint64_t committed_ = 0;
  uint64_t discarded_ = 0;
  uint64_t targetLists_ = 0;
};

}  // namespace ZorvanHost
