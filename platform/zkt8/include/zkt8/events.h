#pragma once
// Detector events: created by the host's sink, filled through the event's argument adjuster, then committed
// (published) or discarded. Either call hands the event back to the host.

#include <cstdint>

#include "zkt8/geometry.h"
#include "zkt8/media_frame.h"

namespace ZKT8 {
namespace Analytics {

struct IDetector;

struct IEventArgsAdjuster : IContract {
  virtual int32_t SetValue(const char* name, const char* value) = 0;
  virtual int32_t SetValue(const char* name, double value) = 0;
  virtual int32_t SetValue(const char* name, int32_t value) = 0;
  virtual int32_t SetValue(const char* name, bool value) = 0;
  virtual int32_t SetRectangles(const char* name, IRectangleEnumerator* rectangles) = 0;
  virtual int32_t SetMask(const char* name, IContract* mask) = 0;
  virtual int32_t SetPolylines(const char* name, IPolylineEnumerator* polylines) = 0;
  // Takes ownership of the buffer whatever it answers.
  virtual int32_t SetMultimediaBuffer(const char* name, MFF::IMediaFrame* buffer) = 0;
  virtual int32_t SetUInt64Value(uint64_t value) = 0;
};

struct IDetectorEvent : IContract {
  virtual int32_t Commit() = 0;
  virtual int32_t Discard() = 0;
  // Owned by the event; null when the host offers none.
  virtual IEventArgsAdjuster* GetArgsAdjuster() = 0;
};

struct IDetectorEventSink : IContract {
  // kind: EventKind. Null when the host creates no event.
  virtual IDetectorEvent* CreateEvent(IDetector* detector, const char* name, uint64_t timestamp, int32_t kind) = 0;
  virtual IDetectorEvent* CreateTargetListEvent(IDetector* detector, const char* name, uint64_t timestamp) = 0;
};

}  // namespace Analytics
}  // namespace ZKT8
