#pragma once
// What a plug-in implements: the module, its detectors and their views; and the host's advisor.

#include <cstdint>

#include "zkt8/events.h"
#include "zkt8/geometry.h"
#include "zkt8/media_frame.h"
#include "zkt8/sync_adjuster.h"

namespace ZKT8 {

// A plug-in object the host ends with Destroy.
struct IDestroyable : IContract {
  virtual void Destroy() = 0;
};

namespace PLUGIN {

struct IPluginModule : IContract {};

}  // namespace PLUGIN

namespace Analytics {

struct IDetector : IDestroyable {};

struct IModule : PLUGIN::IPluginModule {
  // A new detector of the type, or null. The third argument is the host's and may be null.
  virtual IDetector* CreateDetector(const char* detectorType, IDetectorEventSink* sink, IContract* parameters) = 0;
};

struct IMediaReceiver : IContract {
  // The detector releases the frame exactly once, whatever it answers.
  virtual int32_t Receive(MFF::IMediaFrame* frame) = 0;
};

struct IVisualSyncAdjuster : ISyncAdjuster {
  virtual int32_t SetRectangles(const char* name, IRectangleEnumerator* rectangles) = 0;
  virtual int32_t SetMask(const char* name, IContract* mask) = 0;
  virtual int32_t SetPolylines(const char* name, IPolylineEnumerator* polylines) = 0;
};

// The host's advisor, through which a detector asks for the buffer format it prefers.
struct IDetectorAdvisor : IContract {
  virtual uint32_t GetCapabilities() const = 0;
  virtual int32_t SetPreferredFormat(const BufferFormatRequest* request) = 0;
};

struct IAdvisingDetector : IContract {
  virtual void SetAdvisor(IDetectorAdvisor* advisor) = 0;
};

}  // namespace Analytics
}  // namespace ZKT8
