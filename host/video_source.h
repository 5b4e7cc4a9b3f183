#pragma once
// Frames of a video file with their host times: the start time plus the frame's time in the video.

#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>
#include <string>

namespace ZorvanHost {

class VideoSource {
 public:
  // Throws HostError when the file cannot be opened as a video.
  VideoSource(const std::string& path, uint64_t startTime);

  // The next frame (BGR) and its time in milliseconds since 1970; false at the end of the video.
  // A frame's time is the video's presentation time of the frame; where the file gives none, or gives one
  // that does not advance, the time is the frame index over the frame rate. Times always increase.
  bool Next(cv::Mat& image, uint64_t& timestamp);

  double FramesPerSecond() const { return fps_; }
  int64_t FramesRead() const { return framesRead_; }

 private:
  cv::VideoCapture capture_;
  uint64_t startTime_;
  double fps_ = 0.0;
  int64_t framesRead_ = 0;
  int64_t lastOffset_ = -1;  // milliseconds from the start of the last frame read
};

}  // namespace ZorvanHost
