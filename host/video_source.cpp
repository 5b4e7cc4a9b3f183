#include "video_source.h"

#include <algorithm>
#include <cmath>

#include "host_error.h"

namespace ZorvanHost {

namespace {

// Frame period when the file gives no frame rate.
constexpr double kDefaultFps = 25.0;

}  // namespace

VideoSource::VideoSource(const std::string& path, uint64_t startTime) : startTime_(startTime) {
  if (!capture_.open(path) || !capture_.isOpened()) {
    throw HostError("cannot open the video '" + path + "'");
  }
  const double fps = capture_.get(cv::CAP_PROP_FPS);
  fps_ = std::isfinite(fps) && fps > 0.0 ? fps : kDefaultFps;
}

bool VideoSource::Next(cv::Mat& image, uint64_t& timestamp) {
  if (!capture_.read(image) || image.empty()) {
    return false;
  }
  const double position = capture_.get(cv::CAP_PROP_POS_MSEC);
  int64_t offset = -1;
  if (std::isfinite(position) && position >= 0.0 && position < 9.0e15) {
    offset = std::llround(position);
  }
  if (offset < 0 || offset <= lastOffset_) {
    const auto byIndex = static_cast<int64_t>(std::llround(static_cast<double>(framesRead_) * 1000.0 / fps_));
    offset = std::max(byIndex, lastOffset_ + 1);
  }
  lastOffset_ = offset;
  ++framesRead_;
  timestamp = startTime_ + static_cast<uint64_t>(offset);
  return true;
}

}  // namespace ZorvanHost
