/*
 * Fills a plate record in one chain of images, each made from the one before: warped, equalised,
 * thumbnail.
 */
#include "plates/recognized_plate_builder.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "api/image_utils.h"
#include "api/rect_utils.h"

namespace ZorvanNumbers {

void buildRecognizedPlate(RecognizedPlate& out, const cv::Rect& plateRect, const cv::Mat& frame,
                          const std::vector<cv::Point2f>& corners, bool keepFrame, cv::Size warpSize) {
  // Clears whatever the record held, so no text or scores of an earlier plate survive.
  out = RecognizedPlate();
  out.frameWidth = frame.cols;
  out.frameHeight = frame.rows;
  if (keepFrame) out.frame = frame;
  out.plateRect = plateRect;
  out.corners = corners;

  out.warpedPlate = rectifyQuad(frame, corners, warpSize, false);
  cv::equalizeHist(out.warpedPlate, out.equalizedPlate);
  cv::resize(out.equalizedPlate, out.thumbnail, cv::Size(80, 15), 0, 0, cv::INTER_LINEAR);
  cv::GaussianBlur(out.thumbnail, out.thumbnail, cv::Size(0, 0), 1.2);

  // A plate of 120 x 30 grows by 240 x 100: twice the width, but the minimum for the height.
  const cv::Size growth(std::max(100, 2 * plateRect.width), std::max(100, 2 * plateRect.height));
  const cv::Rect context = inflateRect(plateRect, growth) & cv::Rect(0, 0, frame.cols, frame.rows);
  out.contextRect = context.empty() ? cv::Rect() : context;
}

}  // namespace ZorvanNumbers
