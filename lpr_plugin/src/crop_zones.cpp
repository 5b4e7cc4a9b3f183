#include "crop_zones.h"

#include <cmath>
#include <cstddef>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace LprZorvan {

namespace {

// Widths below this part of the frame are far below a pixel.
constexpr double kNoWidth = 1e-6;
// The zones are compared on a grid of this many cells across the frame.
constexpr int kGrid = 512;

// True when every point lies within kNoWidth of one straight line.
bool flat(const PointList& points) {
  const Point& first = points.front();
  const Point* farthest = &first;
  double reach = 0.0;
  for (const Point& point : points) {
    const double distance = std::hypot(point.x - first.x, point.y - first.y);
    if (distance > reach) {
      reach = distance;
      farthest = &point;
    }
  }
  if (reach <= kNoWidth) return true;
  const double dx = farthest->x - first.x;
  const double dy = farthest->y - first.y;
  for (const Point& point : points)
    if (std::abs(dx * (point.y - first.y) - dy * (point.x - first.x)) / reach > kNoWidth) return false;
  return true;
}

// The part of the polygon on the inner side of one frame edge: coordinate `axis` (0 x, 1 y) at least
// `limit` when `lower`, at most `limit` otherwise.
PointList clipEdge(const PointList& in, int axis, double limit, bool lower) {
  const auto value = [axis](const Point& p) { return axis == 0 ? p.x : p.y; };
  const auto inside = [&](const Point& p) { return lower ? value(p) >= limit : value(p) <= limit; };
  PointList out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const Point& a = in[i];
    const Point& b = in[(i + 1) % in.size()];
    if (inside(a)) out.push_back(a);
    if (inside(a) != inside(b)) {
      const double t = (limit - value(a)) / (value(b) - value(a));
      Point crossing{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
      (axis == 0 ? crossing.x : crossing.y) = limit;
      out.push_back(crossing);
    }
  }
  return out;
}

// The polygon clipped to the frame.
PointList clipToFrame(PointList points) {
  points = clipEdge(points, 0, 0.0, true);
  points = clipEdge(points, 0, 1.0, false);
  points = clipEdge(points, 1, 0.0, true);
  return clipEdge(points, 1, 1.0, false);
}

std::vector<cv::Point> onGrid(const PointList& points) {
  std::vector<cv::Point> cells;
  cells.reserve(points.size());
  for (const Point& point : points)
    cells.emplace_back(static_cast<int>(std::lround(point.x * kGrid)), static_cast<int>(std::lround(point.y * kGrid)));
  return cells;
}

}  // namespace

std::vector<std::string> CropZoneProblems(const std::vector<std::string>& ids, const PolylineList& polylines) {
  std::vector<std::string> problems;
  std::vector<std::vector<cv::Point>> zones;
  for (std::size_t i = 0; i < polylines.size(); ++i) {
    const std::string name = "polyline '" + (i < ids.size() ? ids[i] : std::to_string(i + 1)) + "'";
    if (polylines[i].size() < 3 || flat(polylines[i])) {
      problems.push_back(name + " has no area");
      continue;
    }
    const PointList inside = clipToFrame(polylines[i]);
    if (inside.size() < 3 || flat(inside)) {
      problems.push_back(name + " lies outside the frame");
      continue;
    }
    zones.push_back(onGrid(inside));
  }
  if (zones.size() < 2) return problems;

  // Filled one by one the zones give their union; filled together, what the CPU recogniser searches.
  cv::Mat apart = cv::Mat::zeros(kGrid + 1, kGrid + 1, CV_8UC1);
  for (const std::vector<cv::Point>& zone : zones)
    cv::fillPoly(apart, std::vector<std::vector<cv::Point>>{zone}, cv::Scalar(1));
  cv::Mat together = cv::Mat::zeros(kGrid + 1, kGrid + 1, CV_8UC1);
  cv::fillPoly(together, zones, cv::Scalar(1));
  const int covered = cv::countNonZero(apart);
  const int lost = covered - cv::countNonZero(together);
  if (lost * 10 >= covered * 9)
    problems.emplace_back("the polylines cancel each other out: on the CPU almost nothing inside them is searched");
  else if (lost * 100 >= covered)
    problems.emplace_back("polylines overlap: on the CPU the parts inside an even number of them are not searched");
  return problems;
}

}  // namespace LprZorvan
