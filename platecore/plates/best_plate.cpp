#include "plates/best_plate.h"

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "api/rect_utils.h"
#include "api/text_utils.h"
#include "plates/plate_track.h"

namespace ZorvanNumbers {

namespace {

// The plate's centre and its mean height and width vectors.
struct PlateFrame {
  cv::Point2f centre;
  cv::Point2f height;
  cv::Point2f width;
};

PlateFrame plateFrameOf(const std::vector<cv::Point2f>& c) {
  PlateFrame f;
  f.centre = (c[0] + c[1] + c[2] + c[3]) / 4.0f;
  f.height = ((c[3] - c[0]) + (c[2] - c[1])) / 2.0f;
  f.width = ((c[1] - c[0]) + (c[2] - c[3])) / 2.0f;
  return f;
}

double plateWidth(const PlateCandidate& c) {
  if (c.corners.size() < 4) return 0.0;
  const cv::Point2f w = plateFrameOf(c.corners).width;
  return std::sqrt(static_cast<double>(w.x) * w.x + static_cast<double>(w.y) * w.y);
}

// Bounding box of the vehicle region reaching `above` plate heights above and
// 13.4 / 2.6 below the plate centre, 26 / 12 plate widths to either side.
cv::Rect vehicleRegion(const PlateFrame& f, float above) {
  const cv::Point2f top = f.centre - f.height * above / 2.6f;
  const cv::Point2f bottom = f.centre + f.height * 13.4f / 2.6f;
  const cv::Point2f half = f.width * 26.0f / 12.0f;
  const std::vector<cv::Point2f> quad = {top - half, top + half, bottom + half, bottom - half};
  return cornerBoundingRect(quad);
}

float visibleFraction(const cv::Rect& region, const cv::Rect& frame) {
  const int area = region.area();
  if (area <= 0) return 0.0f;
  return static_cast<float>((region & frame).area()) / static_cast<float>(area);
}

}  // namespace

int selectBestPlateIndex(const std::string& fullText, const PlateTrack& track) {
  const std::vector<PlateCandidate>& observations = track.candidates();
  // Every score shares the first width as divisor, so any positive reference
  // width ranks the readings alike; without one the width takes no part.
  double w0 = 0.0;
  for (const PlateCandidate& c : observations) {
    w0 = plateWidth(c);
    if (w0 > 0.0) break;
  }

  int best = 0;
  float bestScore = 0.0f;
  for (size_t i = 0; i < observations.size(); ++i) {
    const PlateCandidate& c = observations[i];
    if (c.corners.size() < 4) continue;
    const PlateFrame f = plateFrameOf(c.corners);
    const cv::Rect frame(0, 0, c.frameWidth, c.frameHeight);
    const float car = visibleFraction(vehicleRegion(f, 30.0f), frame);
    const float tall = visibleFraction(vehicleRegion(f, 80.0f), frame);
    const float widthRatio = w0 > 0.0 ? static_cast<float>(plateWidth(c) / w0) : 1.0f;
    const float score = (3.0f * car + tall) * widthRatio / static_cast<float>(editDistance(c.text(), fullText) + 1);
    if (std::isfinite(score) && score > bestScore) {
      bestScore = score;
      best = static_cast<int>(i);
    }
  }
  return best;
}

}  // namespace ZorvanNumbers
