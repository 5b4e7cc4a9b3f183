/*
 * Translates points and rectangles between the library's plain records and OpenCV's types. The
 * integer vector versions apply the single-point functions element by element, while those taking
 * or giving float points build their elements directly. Each vector function reserves the full
 * size first and returns a new vector, empty for empty input.
 */
#include "api/geometry_conversions.h"

#include "api/pixel_cast.h"

namespace ZorvanNumbers {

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
  // The float widens exactly to double inside truncateToInt, so 12.9 gives 12, -0.7 gives 0 and
  // 3e9 gives 2147483647.
  for (const auto& p : points) out.push_back(ZNPoint{truncateToInt(p.x), truncateToInt(p.y)});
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
