#pragma once
// Small video files written with FFmpeg's encoders, for the host's decoding tests.

#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <string>
#include <vector>

namespace ZorvanHost {

struct ClipFormat {
  std::string encoder;      // "mjpeg", "ffv1", "rawvideo", ...
  std::string pixelFormat;  // as FFmpeg names it: "yuvj422p", "bgr0", ...
};

// Writes the BGR frames to path (the container follows the name's extension) with presentation times pts in
// units of timeBase seconds (the frame index where pts is empty).
void WriteClip(const std::string& path, const std::vector<cv::Mat>& frames, const ClipFormat& format, double fps = 25.0,
               const std::vector<int64_t>& pts = {}, int timeBaseDen = 0);

// Smooth colour frames with a moving shape: what a camera sees rather than noise, so that lossy coding stays
// close to the original.
std::vector<cv::Mat> TestFrames(int count, int width, int height);

}  // namespace ZorvanHost
