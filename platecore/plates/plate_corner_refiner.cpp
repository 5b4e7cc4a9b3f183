/*
 * Refines plate rectangles by alternating corner regression with regrowing each rectangle around
 * its new corners. refinePlateCorners drives the passes and picks the host or the device route by
 * whether the host frame is empty; both routes write to the same per-rectangle corner list.
 * Rectangles, corners and results share one index throughout, and locatePlateCorners is the case
 * of a single rectangle.
 */
#include "plates/plate_corner_refiner.h"

#include <mutex>

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "api/rect_utils.h"
#include "plates/device_corner_regression.h"

namespace ZorvanNumbers {

namespace {

// The right and bottom edges are x + width and y + height: (10, 20) with size 30 x 8 gives (10,
// 20), (40, 20), (40, 28), (10, 28).
std::vector<cv::Point2f> rectCorners(const cv::Rect& r) {
  const float x1 = static_cast<float>(r.x), y1 = static_cast<float>(r.y);
  const float x2 = static_cast<float>(r.x + r.width), y2 = static_cast<float>(r.y + r.height);
  return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
}

// One pass on a host frame: corners of every rectangle with a non-empty crop.
void regressCorners(const cv::Mat& frame, NetContainer<std::string>& fourPoints, const std::vector<cv::Rect>& rects,
                    std::vector<std::vector<cv::Point2f>>& corners) {
  std::vector<cv::Mat> crops;
  std::vector<size_t> owners;
  for (size_t i = 0; i < rects.size(); ++i) {
    // The crop is a view into the frame, and OpenCV throws if the rectangle reaches outside it, so
    // the first pass needs rectangles within the frame. Later ones are already clipped.
    cv::Mat crop = frame(rects[i]);
    if (crop.empty()) continue;
    // The grey result has another type and so gets its own storage; the frame's pixels stay
    // unchanged.
    if (crop.channels() == 3) cv::cvtColor(crop, crop, cv::COLOR_BGR2GRAY);
    crops.push_back(crop);
    // Skipped crops make batch positions differ from rectangle indices. If rectangle 1 of 3 is
    // empty, owners is {0, 2}, and batch row 1 belongs to rectangle 2.
    owners.push_back(i);
  }
  if (crops.empty()) return;

  // Every crop is stretched to the network size without keeping its aspect ratio, so width and
  // height are scaled back separately below.
  const cv::Mat blob =
      cv::dnn::blobFromImages(crops, 1.0 / 255, cv::Size(fourPoints.params.width, fourPoints.params.height),
                              cv::Scalar(), false, false, CV_32F);
  std::vector<cv::Mat> outputs;
  fourPoints.forward(blob, outputs);
  const cv::Mat values = cornerRows(outputs, crops.size());
  const float* v = values.ptr<float>();

  for (size_t n = 0; n < crops.size(); ++n) {
    const size_t i = owners[n];
    const float width = static_cast<float>(crops[n].cols);
    const float height = static_cast<float>(crops[n].rows);
    std::vector<cv::Point2f>& points = corners[i];
    points.resize(4);
    for (size_t j = 0; j < 4; ++j) {
      points[j].x = width * v[8 * n + 2 * j] + static_cast<float>(rects[i].x);
      points[j].y = height * v[8 * n + 2 * j + 1] + static_cast<float>(rects[i].y);
    }
  }
}

}  // namespace

cv::Rect growAroundCorners(const std::vector<cv::Point2f>& corners, const cv::Size& frameSize) {
  const cv::Rect box = cornerBoundingRect(corners);
  // The casts drop fractions: a box of 101 x 21 grows by 50 in width and 14 in height.
  const cv::Size growth(static_cast<int>(0.5 * box.width), static_cast<int>(0.7 * box.height));
  return inflateRectClipped(box, growth, frameSize);
}

void refinePlateCorners(const cv::Mat& frame, const GpuImageBuffer& gpuFrame, NetContainer<std::string>& fourPoints,
                        const std::vector<cv::Rect>& rects, std::vector<std::vector<cv::Point2f>>& corners,
                        std::vector<cv::Rect>& refinedRects, const size_t& passes) {
  refinedRects = rects;
  const cv::Size frameSize = frame.data ? cv::Size(frame.cols, frame.rows) : gpuFrame.size();
  corners.clear();
  // These starting corners are the result when passes is 0, and what a rectangle skipped by
  // regressCorners keeps.
  for (const cv::Rect& r : rects) corners.push_back(rectCorners(r));
  if (rects.empty()) return;

  for (size_t pass = 0; pass < passes; ++pass) {
    // Taken anew for each pass, so other users of the network can run in between. The mutex is not
    // recursive; the caller must not hold it already.
    std::lock_guard<std::mutex> lock(fourPoints.mutex);
    if (frame.empty()) {
      predictFourPointsGpu(gpuFrame, refinedRects, corners, fourPoints);
    } else {
      regressCorners(frame, fourPoints, refinedRects, corners);
    }
    // An empty rectangle stays in the list as an empty one, which keeps the indices aligned and
    // stops it from growing back around old corners.
    for (size_t i = 0; i < refinedRects.size(); ++i)
      refinedRects[i] = refinedRects[i].empty() ? cv::Rect() : growAroundCorners(corners[i], frameSize);
  }
}

void locatePlateCorners(const cv::Mat& frame, const GpuImageBuffer& gpuFrame, const cv::Rect& rect,
                        NetContainer<std::string>& fourPoints, const size_t& passes, std::vector<cv::Point2f>& corners,
                        cv::Rect& refinedRect) {
  std::vector<std::vector<cv::Point2f>> allCorners;
  std::vector<cv::Rect> refined;
  // One rectangle in gives one entry in each list, so front() is valid.
  refinePlateCorners(frame, gpuFrame, fourPoints, {rect}, allCorners, refined, passes);
  corners = allCorners.front();
  refinedRect = refined.front();
}

}  // namespace ZorvanNumbers
