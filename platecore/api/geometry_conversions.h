#pragma once

#include <vector>

#include <opencv2/core/types.hpp>

#include "api/export.h"
#include "api/geometry.h"

namespace ZorvanNumbers {

// Field-by-field conversions between the public geometry records and OpenCV's; vectors keep their order.
PLATECORE_API ZNPoint toZNPoint(const cv::Point& point);
PLATECORE_API cv::Point toCvPoint(const ZNPoint& point);
PLATECORE_API ZNRect toZNRect(const cv::Rect& rect);
PLATECORE_API cv::Rect toCvRect(const ZNRect& rect);
PLATECORE_API std::vector<ZNPoint> toZNPoints(const std::vector<cv::Point>& points);
PLATECORE_API std::vector<cv::Point> toCvPoints(const std::vector<ZNPoint>& points);
// Each coordinate truncated toward zero; beyond int it saturates, and NaN gives 0.
PLATECORE_API std::vector<ZNPoint> toZNPointsFrom2f(const std::vector<cv::Point2f>& points);
PLATECORE_API std::vector<ZNPoint2f> toZNPoints2f(const std::vector<cv::Point2f>& points);
PLATECORE_API std::vector<cv::Point2f> toCvPoints2f(const std::vector<ZNPoint2f>& points);

}  // namespace ZorvanNumbers
