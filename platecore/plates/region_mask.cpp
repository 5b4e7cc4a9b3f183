/*
 * Turns region polygons into a byte mask by cutting each one to the frame and filling what
 * remains. The vertices pass through four cuts, left, right, top and bottom, each working on the
 * output of the one before, and are rounded to pixels only after the last.
 */
#include "plates/region_mask.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

namespace ZorvanNumbers {
namespace {

struct Vertex {
  double x;
  double y;
};

// Keeps the part of the polygon on the inner side of one edge: coordinate `axis` (0 x, 1 y) at least
// `limit` when `lower`, at most `limit` otherwise.
std::vector<Vertex> clipEdge(const std::vector<Vertex>& in, int axis, double limit, bool lower) {
  const auto value = [axis](const Vertex& v) { return axis == 0 ? v.x : v.y; };
  const auto inside = [&](const Vertex& v) { return lower ? value(v) >= limit : value(v) <= limit; };
  std::vector<Vertex> out;
  out.reserve(in.size() + 4);
  // The modulo joins the last vertex to the first. With no vertices the loop doesn't run, so a
  // polygon that one cut removes stays empty through the later cuts.
  for (std::size_t i = 0; i < in.size(); ++i) {
    const Vertex& a = in[i];
    const Vertex& b = in[(i + 1) % in.size()];
    const bool aIn = inside(a);
    const bool bIn = inside(b);
    if (aIn) out.push_back(a);
    if (aIn != bIn) {
      // One end is inside and the other is not, so the two values differ and the divisor is never
      // zero. For a = (-10, 0), b = (30, 40) and limit 0 on x, t is 10 / 40 = 0.25 and the
      // crossing is (0, 10).
      const double t = (limit - value(a)) / (value(b) - value(a));
      Vertex crossing{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
      (axis == 0 ? crossing.x : crossing.y) = limit;
      // The cut coordinate was set to the limit itself, so rounding in t can't leave the point
      // slightly outside.
      out.push_back(crossing);
    }
  }
  return out;
}

}  // namespace

std::vector<cv::Point> clipToFrame(const std::vector<cv::Point>& polygon, const cv::Size& size) {
  std::vector<Vertex> vertices;
  vertices.reserve(polygon.size());
  for (const cv::Point& p : polygon) vertices.push_back(Vertex{static_cast<double>(p.x), static_cast<double>(p.y)});
  vertices = clipEdge(vertices, 0, 0.0, true);
  vertices = clipEdge(vertices, 0, static_cast<double>(size.width), false);
  vertices = clipEdge(vertices, 1, 0.0, true);
  vertices = clipEdge(vertices, 1, static_cast<double>(size.height), false);
  std::vector<cv::Point> clipped;
  clipped.reserve(vertices.size());
  for (const Vertex& v : vertices)
    clipped.emplace_back(static_cast<int>(std::lround(v.x)), static_cast<int>(std::lround(v.y)));
  return clipped;
}

cv::Mat regionMask(const cv::Size& size, const std::vector<std::vector<cv::Point>>& polygons) {
  if (polygons.empty()) return cv::Mat(size, CV_8UC1, cv::Scalar(1));
  cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
  std::vector<std::vector<cv::Point>> clipped;
  for (const auto& polygon : polygons) {
    // A list holding only such polygons still ends in a mask of zeros, whereas an empty list gives
    // ones.
    if (polygon.size() < 3) continue;
    std::vector<cv::Point> inside = clipToFrame(polygon, size);
    if (inside.size() >= 3) clipped.push_back(std::move(inside));
  }
  if (!clipped.empty()) cv::fillPoly(mask, clipped, cv::Scalar(1), cv::LINE_8, 0, cv::Point());
  return mask;
}

}  // namespace ZorvanNumbers
