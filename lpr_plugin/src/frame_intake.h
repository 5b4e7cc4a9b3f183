#pragma once

#include <memory>
#include <optional>

#include "api/frame.h"
#include "detector_config.h"
#include "frame_buffers.h"
#include "zkt8/logger.h"
#include "zkt8/media_frame.h"

namespace LprZorvan {

// Turns the host's frames into the library's: a grey view of the luma plane, or, when vehicle attributes
// are recognised, a colour copy kept among the recent frames for the vehicle recogniser.
class FrameIntake {
 public:
  FrameIntake(ZKT8::ILogger* logger, std::shared_ptr<DetectorConfig> config);

  // The frame to recognise; none (logged) for a frame without pixels or with rows shorter than its width.
  std::optional<ZorvanNumbers::Frame> Take(ZKT8::MFF::IPlanarBuffer& buffer);
  std::optional<ZorvanNumbers::Frame> Take(ZKT8::MFF::ICompositeBuffer2& buffer);

  RecentFrameBuffers& RecentFrames() { return recentFrames_; }
  const RecentFrameBuffers& RecentFrames() const { return recentFrames_; }

 private:
  bool WantsVehicleImages() const;

  ZKT8::ILogger* logger_;
  std::shared_ptr<DetectorConfig> config_;
  FrameConverterSet converters_;
  RecentFrameBuffers recentFrames_;
};

}  // namespace LprZorvan
