/*
 * Turns presentation times into strictly rising host times, counting frames for the fallback.
 */
#include "frame_clock.h"

#include <algorithm>
#include <cmath>

namespace ZorvanHost {

uint64_t FrameClock::Next(double presentation) {
  int64_t offset = -1;
  if (std::isfinite(presentation) && presentation >= 0.0 && presentation < 9.0e15) {
    offset = std::llround(presentation);
  }
  // At 25 fps, after offsets 0 and 40, a third frame repeating 40 gets 2 * 1000 / 25 = 80.
  if (offset < 0 || offset <= lastOffset_) {
    const auto byIndex = static_cast<int64_t>(std::llround(static_cast<double>(frames_) * 1000.0 / fps_));
    offset = std::max(byIndex, lastOffset_ + 1);
  }
  lastOffset_ = offset;
  ++frames_;
  return startTime_ + static_cast<uint64_t>(offset);
}

}  // namespace ZorvanHost
