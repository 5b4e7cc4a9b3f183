#pragma once

#include <memory>
#include <optional>

#include "api/frame.h"
#include "frame_buffers.h"
#include "zkt8/logger.h"
#include "zkt8/media_frame.h"

namespace LprZorvan {

// Turns the host's frames into the library's: a grey view of the luma plane, or, when vehicle attributes
// are recognised, a colour copy kept among the recent frames for the vehicle recogniser.
class FrameIntake {
 public:
  explicit FrameIntake(ZKT8::ILogger* logger);

  // The frame to recognise, in colour when `colour`; none (logged) for a frame without pixels or with rows
  // shorter than its width.
  std::optional<ZorvanNumbers::Frame> Take(ZKT8::MFF::IPlanarBuffer& buffer, bool colour);
  std::optional<ZorvanNumbers::Frame> Take(ZKT8::MFF::ICompositeBuffer2& buffer, bool colour);

  RecentFrameBuffers& RecentFrames() { return recentFrames_; }
  const RecentFrameBuffers& RecentFrames() const { return recentFrames_; }

 private:
  ZKT8::ILogger* logger_;
  FrameConverterSet converters_;
  RecentFrameBuffers recentFrames_;
};

}  // namespace LprZorvan
