#include "api/geometry_conversions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ZorvanNumbers {

namespace {

// Truncated toward zero; a coordinate beyond int saturates and one that is not a number becomes 0, since
// corner points come from network outputs and converting those values to int is undefined.
int truncatedCoordinate(float value) {
  if (std::isnan(value)) return 0;
  const double bounded = std::clamp(static_cast<double>(value), static_cast<double>(std::numeric_limits<int>::min()),
                                    static_cast<double>(std::numeric_limits<int>::max()));
  return static_cast<int>(bounded);
}

}  // namespace

ZNPoint toZNPoint(const cv::Point& point) { return ZNPoint{point.x, point.y}; }
cv::Point toCvPoint(const ZNPoint& point) { return cv::Point(point.x, point.y); }
ZNRect toZNRect(const cv::Rect& rect) { return ZNRect{rect.x, rect.y, rect.width, rect.height}; }
cv::Rect toCvRect(const ZNRect& rect) { return cv::Rect(rect.x, rect.y, rect.width, rect.height); }

std::vector<ZNPoint> toZNPoints(const std::vector<cv::Point>& points) {
  std::vector<ZNPoint> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back(toZNPoint(p));
  return out;
}

std::vector<cv::Point> toCvPoints(const std::vector<ZNPoint>& points) {
  std::vector<cv::Point> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back(toCvPoint(p));
  return out;
}

std::vector<ZNPoint> toZNPointsFrom2f(const std::vector<cv::Point2f>& points) {
  std::vector<ZNPoint> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back(ZNPoint{truncatedCoordinate(p.x), truncatedCoordinate(p.y)});
  return out;
}

std::vector<ZNPoint2f> toZNPoints2f(const std::vector<cv::Point2f>& points) {
  std::vector<ZNPoint2f> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back(ZNPoint2f{p.x, p.y});
  return out;
}

std::vector<cv::Point2f> toCvPoints2f(const std::vector<ZNPoint2f>& points) {
  std::vector<cv::Point2f> out;
  out.reserve(points.size());
  for (const auto& p : points) out.emplace_back(p.x, p.y);
  return out;
}

}  // namespace ZorvanNumbers
