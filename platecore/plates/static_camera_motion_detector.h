#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "plates/motion_detector.h"

namespace ZorvanNumbers {

// Motion against a slowly kept background of a fixed camera's scene. All work runs on frames reduced to
// a fifth in each direction. The first call reports the whole frame; later calls report what differs
// from the background. Still areas refresh the background at least every second frame; areas that move
// from frame to frame keep the old background while they move. Not thread-safe.
class StaticVideoCameraMotionDetector : public MotionDetector {
 public:
  // A region must be wider and taller than `minSize` (frame pixels) to be reported.
  explicit StaticVideoCameraMotionDetector(const cv::Size& minSize);

  // Every frame must have the size of the first; OpenCV refuses a different size.
  std::vector<cv::Rect>& detect(std::vector<cv::Rect>& regions, const cv::Mat& frame) override;

  const cv::Mat& background() const { return background_; }

 private:
  // Thresholded difference to the previous reduced frame; remembers `current`. No rectangles on the
  // first call.
  std::vector<cv::Rect> frameDifference(const cv::Mat& current);

  cv::Mat previousFrame_;
  cv::Mat background_;
  cv::Mat updateMask_;
  cv::Mat reducedFrame_;
  cv::Mat currentFrame_;
  cv::Mat difference_;
  cv::Size minSize_;
  bool backgroundUpdated_ = false;
  bool firstFrameDone_ = false;
};

// A new image of floor(rows * 0.2) x floor(cols * 0.2); each pixel is the floor of the mean of the frame
// pixels (5i+1, 5j+1), (5i+1, 5j+3), (5i+3, 5j+1), (5i+3, 5j+3). `frame` is continuous, 8-bit grey.
cv::Mat downscaleFrame(const cv::Mat& frame);
// The same into `out`, whose storage is kept when it has the size already.
void downscaleFrame(const cv::Mat& frame, cv::Mat& out);

// Bounding rectangles of the outer contours of a two-valued mask, in the contour finder's order. With
// `rowSkip` k > 0 only every (k + 1)-th row is traced and the rectangles are stretched back vertically.
void contoursToRects(const cv::Mat& mask, std::vector<cv::Rect>& out, int rowSkip);

// Refreshes `background` from `current` except inside the (merged, grown by 10 x 10) moving rectangles.
// `mask` is the work image that marks where the refresh happens (255) and where not (0).
void updateBackground(cv::Mat& background, const cv::Mat& current, cv::Mat& mask, const std::vector<cv::Rect>& moving);

// Brings a rectangle of the reduced image to frame pixels. Returns false when it is not wider and taller
// than `minSize`; otherwise `region` is the rectangle grown by 10 x 10 and clipped to the frame.
bool motionRegionFromReduced(const cv::Rect& reduced, const cv::Size& minSize, const cv::Size& frameSize,
                             cv::Rect& region);

}  // namespace ZorvanNumbers
