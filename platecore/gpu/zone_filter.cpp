/*
 * Decides whether a plate's centre falls in a zone, stopping at the first that holds it; with an
 * empty zone list the answer is always outside.
 */
#include "gpu/zone_filter.h"

#include <opencv2/imgproc.hpp>

namespace ZorvanNumbers {

bool isOutsideRoi(const RecognizedPlate& plate, const std::vector<std::vector<cv::Point>>& zones) {
  if (plate.corners.size() < 3) return true;
  const cv::Point2f centre = (plate.corners[0] + plate.corners[2]) * 0.5f;
  for (const std::vector<cv::Point>& zone : zones)
    if (cv::pointPolygonTest(zone, centre, false) >= 0) return false;
  return true;
}

}  // namespace ZorvanNumbers
