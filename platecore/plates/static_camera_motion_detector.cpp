/*
 * Reports moving regions by comparing each reduced and blurred frame with a stored background. A
 * first comparison, with the previous frame, only decides which parts of the background may be
 * refreshed; a second, with the background, yields the regions, which are then scaled back to
 * frame pixels. Both comparisons write to the same difference image, so the rectangles of the
 * first must be extracted before the second starts.
 */
#include "plates/static_camera_motion_detector.h"

#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "api/rect_utils.h"

namespace ZorvanNumbers {

namespace {

// downscaleFrame samples with a literal step of 5, so this factor and that step must change
// together.
constexpr float kReduction = 0.2f;
constexpr double kFrameDifferenceThreshold = 10;
constexpr double kBackgroundDifferenceThreshold = 20;
constexpr int kBackgroundRowSkip = 2;
const cv::Size kGrowth(10, 10);

}  // namespace

cv::Mat downscaleFrame(const cv::Mat& frame) {
  cv::Mat out;
  downscaleFrame(frame, out);
  return out;
}

void downscaleFrame(const cv::Mat& frame, cv::Mat& out) {
  const int rows = static_cast<int>(static_cast<float>(frame.rows) * kReduction);
  const int cols = static_cast<int>(static_cast<float>(frame.cols) * kReduction);
  out.create(rows, cols, CV_8UC1);
  // The row step is taken to be frame.cols bytes, so a view into a wider image would be read from
  // the wrong places.
  const std::uint8_t* in = frame.ptr<std::uint8_t>();
  const std::size_t stride = static_cast<std::size_t>(frame.cols);
  for (int i = 0; i < rows; ++i) {
    // Output row 1 reads frame rows 6 and 8; output column 2 reads columns 11 and 13. With 1080
    // rows the last output row, 215, reads rows 1076 and 1078, still inside the frame.
    const std::uint8_t* upper = in + (5 * static_cast<std::size_t>(i) + 1) * stride;
    const std::uint8_t* lower = upper + 2 * stride;
    std::uint8_t* dst = out.ptr<std::uint8_t>(i);
    for (int j = 0; j < cols; ++j) {
      const int c = 5 * j + 1;
      // The sum is formed as int, at most 4 * 255 = 1020, so it can't overflow before the shift
      // divides it by four.
      dst[j] = static_cast<std::uint8_t>((upper[c] + upper[c + 2] + lower[c] + lower[c + 2]) >> 2);
    }
  }
}

void contoursToRects(const cv::Mat& mask, std::vector<cv::Rect>& out, int rowSkip) {
  std::vector<std::vector<cv::Point>> contours;
  const int stretch = rowSkip + 1;
  if (rowSkip > 0) {
    // A header over the mask's own pixels with a longer row step, so nothing is copied. The
    // division drops leftover rows: with rowSkip 2, 217 mask rows give 72 view rows and the last
    // row is not traced.
    const cv::Mat view(mask.rows / stretch, mask.cols, mask.type(), const_cast<std::uint8_t*>(mask.ptr()),
                       mask.step[0] * static_cast<std::size_t>(stretch));
    cv::findContours(view, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
  } else {
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
  }
  out.resize(contours.size());
  for (std::size_t i = 0; i < contours.size(); ++i) {
    out[i] = cv::boundingRect(contours[i]);
    if (rowSkip > 0) {
      // With rowSkip 2, a traced rectangle at y 10 of height 4 becomes y 30 and height 12; x and
      // width were never reduced.
      out[i].y *= stretch;
      out[i].height *= stretch;
    }
  }
}

void updateBackground(cv::Mat& background, const cv::Mat& current, cv::Mat& mask, const std::vector<cv::Rect>& moving) {
  if (mask.size() != background.size() || mask.type() != CV_8UC1) {
    mask.create(background.size(), CV_8UC1);
  }
  mask.setTo(255);
  if (moving.empty()) {
    // In detect the first frame always takes this path, since there is nothing to compare it with
    // yet, and the full copy gives the background its size and contents.
    current.copyTo(background);
    return;
  }
  std::vector<cv::Rect> merged = moving;
  mergeOverlappingRects(merged);
  for (const cv::Rect& rect : merged) {
    cv::rectangle(mask, inflateRectClipped(rect, kGrowth, current), cv::Scalar(0), cv::FILLED, cv::LINE_8);
  }
  current.copyTo(background, mask);
}

bool motionRegionFromReduced(const cv::Rect& reduced, const cv::Size& minSize, const cv::Size& frameSize,
                             cv::Rect& region) {
  const cv::Rect scaled(static_cast<int>(static_cast<float>(reduced.x) / kReduction),
                        static_cast<int>(static_cast<float>(reduced.y) / kReduction),
                        static_cast<int>(static_cast<float>(reduced.width) / kReduction),
                        static_cast<int>(static_cast<float>(reduced.height) / kReduction));
  // The test uses the size before growth, so the added border can't lift a small region over the
  // minimum. A reduced width of 10 scales to 50 and fails a minimum of 50.
  if (scaled.width <= minSize.width || scaled.height <= minSize.height) return false;
  region = inflateRect(scaled, kGrowth) & cv::Rect(0, 0, frameSize.width, frameSize.height);
  return true;
}

StaticVideoCameraMotionDetector::StaticVideoCameraMotionDetector(const cv::Size& minSize) : minSize_(minSize) {}

std::vector<cv::Rect> StaticVideoCameraMotionDetector::frameDifference(const cv::Mat& current) {
  std::vector<cv::Rect> rects;
  // An empty previous frame marks the first call.
  if (previousFrame_.cols == 0) {
    current.copyTo(previousFrame_);
    return rects;
  }
  cv::absdiff(current, previousFrame_, difference_);
  cv::threshold(difference_, difference_, kFrameDifferenceThreshold, 255, cv::THRESH_BINARY);
  contoursToRects(difference_, rects, 0);
  // A real copy is needed: detect blurs the next frame into the same buffer, and a shared image
  // would then always equal the current one.
  current.copyTo(previousFrame_);
  return rects;
}

std::vector<cv::Rect>& StaticVideoCameraMotionDetector::detect(std::vector<cv::Rect>& regions, const cv::Mat& frame) {
  regions.clear();
  downscaleFrame(frame, reducedFrame_);
  cv::blur(reducedFrame_, currentFrame_, cv::Size(2, 2));

  const std::vector<cv::Rect> moving = frameDifference(currentFrame_);
  // Motion refreshes the background on every frame. In a still scene the flag alternates, so
  // frames 1, 3 and 5 refresh it and frames 2 and 4 do not. It starts false, which makes the first
  // frame fill the background before the comparison below needs it.
  if (!moving.empty() || !backgroundUpdated_) {
    updateBackground(background_, currentFrame_, updateMask_, moving);
    backgroundUpdated_ = true;
  } else {
    backgroundUpdated_ = false;
  }

  // Right after a refresh the background equals the current frame outside the grown moving
  // rectangles, so on such frames differences can come only from inside them.
  cv::absdiff(background_, currentFrame_, difference_);
  cv::threshold(difference_, difference_, kBackgroundDifferenceThreshold, 255, cv::THRESH_BINARY);
  std::vector<cv::Rect> candidates;
  contoursToRects(difference_, candidates, kBackgroundRowSkip);

  const cv::Size frameSize(frame.cols, frame.rows);
  for (const cv::Rect& candidate : candidates) {
    cv::Rect region;
    if (motionRegionFromReduced(candidate, minSize_, frameSize, region)) regions.push_back(region);
  }
  // Merged only now, because scaling and growth can make separate candidates overlap.
  mergeOverlappingRects(regions);

  // On the first frame the background is a copy of that frame, so no candidates arise and the full
  // frame is the only region.
  if (!firstFrameDone_) {
    firstFrameDone_ = true;
    regions.emplace_back(0, 0, frame.cols, frame.rows);
  }
  return regions;
}

}  // namespace ZorvanNumbers
