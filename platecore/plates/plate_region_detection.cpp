/*
 * Runs the plate detector on each region of a frame at a reduced input size and moves the
 * resulting boxes into frame coordinates, clipped to the frame.
 */
#include "plates/plate_region_detection.h"

#include <algorithm>
#include <cmath>

#include "plates/plate_detector.h"

namespace ZorvanNumbers {

namespace {

int scaledSide(int frameSide, int regionSide) {
  // The frame side cancels out, leaving regionSide / 2.5: a region side of 400 gives 160, while
  // one of 100 gives 40 and is raised to 65.
  const float scaled = static_cast<float>(frameSide / 2.5 * regionSide / frameSide);
  return static_cast<int>(std::floor(std::max(65.0f, scaled)));
}

}  // namespace

cv::Size plateRegionInputSize(const cv::Size& frameSize, const cv::Rect& region) {
  return cv::Size(scaledSide(frameSize.width, region.width), scaledSide(frameSize.height, region.height));
}

std::vector<cv::Rect> detectPlatesInRegions(const cv::Mat& frame, const std::vector<cv::Rect>& regions,
                                            NetContainer<std::string>& net) {
  PlateDetector detector;
  std::vector<cv::Rect> plates;
  const cv::Rect frameRect(0, 0, frame.cols, frame.rows);
  for (const cv::Rect& region : regions) {
    // The view shares the frame's pixels; OpenCV throws when the region reaches outside the frame.
    const cv::Mat view = frame(region);
    const cv::Size input = plateRegionInputSize(frame.size(), region);
    std::vector<PlateBox> boxes;
    detector.detect(view, boxes, input.width, input.height, net);
    for (const PlateBox& box : boxes) {
      const cv::Rect rect(static_cast<int>(box.x1) + region.x, static_cast<int>(box.y1) + region.y,
                          static_cast<int>(box.x2 - box.x1), static_cast<int>(box.y2 - box.y1));
      const cv::Rect inside = rect & frameRect;
      // A box wholly outside the frame still adds an entry, an empty rectangle.
      plates.push_back(inside.empty() ? cv::Rect() : inside);
    }
  }
  return plates;
}

}  // namespace ZorvanNumbers
