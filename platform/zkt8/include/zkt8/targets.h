#pragma once
// Target lists: one host target per tracked object of a frame.

#include <cstdint>

#include "zkt8/media_frame.h"

namespace ZKT8 {
namespace Analytics {

// One target of a list. Its properties ("ObjectClass", ...) are set through its ISyncAdjuster view.
struct ITarget : IContract {
  virtual int32_t SetState(int32_t state) = 0;
  // Relative to the frame: x, y, width, height as fractions of the frame's width and height.
  virtual int32_t SetRectangle(double x, double y, double width, double height) = 0;
};

// A target list is a media frame: handed over to an event with SetMultimediaBuffer, or given back with Release.
struct ITargetEnumerator : MFF::IMediaFrame {
  // The target of the id, owned by the list, or null.
  virtual ITarget* AddTarget(uint32_t id) = 0;
};

struct ITargetEnumeratorFactory : IContract {
  virtual ITargetEnumerator* CreateTargetEnumerator(uint64_t timestamp) = 0;
};

}  // namespace Analytics
}  // namespace ZKT8
