#pragma once
// Short synthetic clips: each frame one flat colour that changes from frame to frame.

#include <opencv2/core/mat.hpp>
#include <string>

namespace HostIntegration {

struct ClipSpec {
  int width = 160;
  int height = 120;
  double fps = 10.0;
  int frames = 12;
};

// Writes a Motion JPEG AVI; false when OpenCV cannot.
bool WriteClip(const std::string& path, const ClipSpec& spec);

// The colour of a clip's frame (BGR).
cv::Scalar ClipColour(int frame);

}  // namespace HostIntegration
