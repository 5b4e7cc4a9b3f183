#include "speed/video_speed.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include <opencv2/imgproc.hpp>

#include "api/pixel_cast.h"
#include "speed/speed_log.h"

namespace ZorvanNumbers {

namespace {

// Most lines one grid direction may step through. A camera whose upper edge looks just below
// the horizon sees road points at almost any distance; a rectangle given in tiny units asks for
// as many lines. Past this the grid is cut off rather than the calibration hanging.
constexpr int kMaxGridLines = 4096;

// Road coordinates used to size the camera grid are kept within this range, so that points on
// or beyond the horizon still give a finite integer rectangle.
constexpr float kRoadLimit = 1.0e6f;

constexpr double kPi = 3.14159265358979323846;

const uchar kRim = 0;
const uchar kCore = 255;
const uchar kBackground = 1;

void drawSegment(cv::Mat& mask, cv::Point from, cv::Point to) {
  cv::line(mask, from, to, cv::Scalar(kRim), 3, cv::LINE_8);
  cv::line(mask, from, to, cv::Scalar(kCore), 2, cv::LINE_8);
}

void writeLabel(cv::Mat& mask, double value, double x, double y) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.0fm", value);
  const cv::Point origin(roundToInt(x), roundToInt(y));
  cv::putText(mask, text, origin, cv::FONT_HERSHEY_COMPLEX_SMALL, 1.0, cv::Scalar(kRim), 5, cv::LINE_8);
  cv::putText(mask, text, origin, cv::FONT_HERSHEY_COMPLEX_SMALL, 1.0, cv::Scalar(kCore), 2, cv::LINE_8);
}

float boundedRoadCoordinate(float value) {
  if (std::isnan(value)) return 0.0f;
  return std::min(std::max(value, -kRoadLimit), kRoadLimit);
}

// Labels of one direction of grid lines are more than this many pixels apart.
constexpr double kMinLabelGap = 40.0;
// Where the first label of a direction is measured from: far enough that it is always written.
constexpr double kNoLabelYet = -10000.0;

enum class LabelAdvance { Up, Right };

// Where the labels of one direction of grid lines go.
struct GridLabels {
  std::function<cv::Point2d(cv::Point, cv::Point)> edgeCrossing;  // of the line through two points
  cv::Point2d offset;                                             // of a label from that crossing
  LabelAdvance advance;  // way along the edge in which successive labels must move
  bool labelFirst;       // the label is written before its line (the line ends on top)
};

// Draws the grid lines at first, first + 1, ... up to last (at most kMaxGridLines), `lineEnds(value, a, b)`
// giving a line's image ends; a line is drawn, with its label, only where the label lies more than
// kMinLabelGap past the previous label.
template <typename LineEnds>
void drawLabelledGridLines(cv::Mat& mask, double first, double last, const GridLabels& labels,
                           const LineEnds& lineEnds) {
  double previous = kNoLabelYet;
  int steps = 0;
  for (double value = first; value <= last && steps < kMaxGridLines; value += 1.0, ++steps) {
    cv::Point a;
    cv::Point b;
    lineEnds(value, a, b);
    const cv::Point2d crossing = labels.edgeCrossing(a, b);
    const double ix = crossing.x + labels.offset.x;
    const double iy = crossing.y + labels.offset.y;
    const double along = labels.advance == LabelAdvance::Up ? -iy : ix;
    if (along - previous > kMinLabelGap) {
      if (labels.labelFirst) writeLabel(mask, value, ix, iy);
      drawSegment(mask, a, b);
      if (!labels.labelFirst) writeLabel(mask, value, ix, iy);
      previous = along;
    }
  }
}

}  // namespace

void VideoSpeed::InitMaskWithGrid() {
  const int w = intrinsic.imageWidth;
  const int h = intrinsic.imageHeight;
  gridMask = cv::Mat(h, w, CV_8UC1, cv::Scalar(kBackground));

  const auto fromPixel = [this](int x, int y) {
    cv::Point3d road;
    BackProjectionOfImagePoint(cv::Point(x, y), 0.0, road);
    return cv::Point2f(static_cast<float>(road.x), static_cast<float>(road.z));
  };

  viewPolygon.clear();
  const double halfViewAngle = CalculateViewAngle(intrinsic.sensorHeight, intrinsic.focalLength) / 2.0;
  if (extrinsic.tilt * kPi / 180.0 - halfViewAngle > 0.0) {
    // The upper image edge looks down at the road.
    viewPolygon.push_back(fromPixel(0, 0));
    viewPolygon.push_back(fromPixel(w, 0));
  } else {
    viewPolygon.push_back(cv::Point2f(-20.0f, 200.0f));
    viewPolygon.push_back(cv::Point2f(20.0f, 200.0f));
  }
  viewPolygon.push_back(fromPixel(w, h));
  viewPolygon.push_back(fromPixel(0, h));

  std::vector<cv::Point2f> bounded;
  for (const cv::Point2f& p : viewPolygon) bounded.emplace_back(boundedRoadCoordinate(p.x), boundedRoadCoordinate(p.y));
  const cv::Rect range = cv::boundingRect(bounded);

  const double firstZ = range.y;
  const double lastZ = static_cast<double>(range.y) + range.height;
  const double firstX = std::max(range.x, -50);
  const double lastX = std::min(range.x + range.width, 50);

  // Right and bottom image edges, where the labels go.
  cv::Vec3d rightEdge;
  FindEquationCoefficients(rightEdge[0], rightEdge[1], rightEdge[2], w, 0, w, h);
  cv::Vec3d bottomEdge;
  FindEquationCoefficients(bottomEdge[0], bottomEdge[1], bottomEdge[2], 0, h, w, h);
  // Where the line through a and b crosses an edge line a*x + b*y + c = 0.
  const auto crossingWith = [](const cv::Vec3d& edge) {
    return [edge](cv::Point a, cv::Point b) {
      double la, lb, lc;
      FindEquationCoefficients(la, lb, lc, a.x, a.y, b.x, b.y);
      cv::Point2d crossing;
      FindIntersectionPoint(la, lb, lc, edge[0], edge[1], edge[2], crossing.x, crossing.y);
      return crossing;
    };
  };

  // Depth lines (constant Z), each drawn only with its label, labels more than 40 px apart.
  const GridLabels depthLabels{crossingWith(rightEdge), {-50.0, -3.0}, LabelAdvance::Up, false};
  drawLabelledGridLines(gridMask, firstZ, lastZ, depthLabels, [&](double z, cv::Point& a, cv::Point& b) {
    RenderPointToImage(firstX, 0.0, z, a);
    RenderPointToImage(lastX, 0.0, z, b);
  });

  // Lateral lines (constant X), labels more than 40 px apart left to right.
  const GridLabels lateralLabels{crossingWith(bottomEdge), {20.0, -10.0}, LabelAdvance::Right, true};
  drawLabelledGridLines(gridMask, firstX, lastX, lateralLabels, [&](double x, cv::Point& a, cv::Point& b) {
    RenderPointToImage(x, 0.0, firstZ, a);
    RenderPointToImage(x, 0.0, lastZ, b);
  });
}

void VideoSpeed::InitMaskWithGrid2(int imageWidth, int imageHeight) {
  gridMask = cv::Mat(imageHeight, imageWidth, CV_8UC1, cv::Scalar(kBackground));

  const float w = rectWidth;
  const float l = rectLength;
  const auto drawRoadSegment = [this](cv::Point2f from, cv::Point2f to) {
    const std::vector<cv::Point2f> image = worldToCamera({from, to});
    drawSegment(gridMask, cv::Point(roundToInt(image[0].x), roundToInt(image[0].y)),
                cv::Point(roundToInt(image[1].x), roundToInt(image[1].y)));
  };

  int steps = 0;
  for (float y = -2.0f * l; y <= 2.0f * l && steps < kMaxGridLines; y += 1.0f, ++steps)
    drawRoadSegment(cv::Point2f(-3.0f * w, y), cv::Point2f(4.0f * w, y));
  steps = 0;
  for (float x = -3.0f * w; x <= 4.0f * w && steps < kMaxGridLines; x += 1.0f, ++steps)
    drawRoadSegment(cv::Point2f(x, -2.0f * l), cv::Point2f(x, 2.0f * l));
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the public interface takes the image by value
cv::Mat VideoSpeed::projectGridOnImage(cv::Mat image) {
  if (calibrationMode == 2) {
    logSpeedWarning("Vehicle velocity module is not initialized");
    return cv::Mat();
  }
  cv::Mat result;
  if (image.channels() == 3)
    cv::cvtColor(image, result, cv::COLOR_BGR2GRAY);
  else if (image.channels() == 4)
    cv::cvtColor(image, result, cv::COLOR_BGRA2GRAY);
  else
    image.copyTo(result);

  // Only an 8-bit grey result takes the grid, and only where the mask reaches.
  if (result.type() != CV_8UC1) return result;
  const int rows = std::min(result.rows, gridMask.rows);
  const int cols = std::min(result.cols, gridMask.cols);
  for (int i = 0; i < rows; ++i) {
    const uchar* maskRow = gridMask.ptr<uchar>(i);
    uchar* resultRow = result.ptr<uchar>(i);
    for (int j = 0; j < cols; ++j) {
      if (maskRow[j] == kRim || maskRow[j] == kCore) resultRow[j] = maskRow[j];
    }
  }
  return result;
}

void VideoSpeed::drawLine(cv::Mat& image, std::vector<cv::Point>& points, int style, const cv::Scalar& colour) {
  const int thickness = 2;
  const size_t count = points.size();
  switch (style) {
    case 0:
      cv::polylines(image, points, false, colour, thickness, cv::LINE_8);
      break;
    case 1:
      for (size_t i = 0; i + 1 < count; i += 2)
        cv::line(image, points[i], points[i + 1], colour, thickness, cv::LINE_8);
      break;
    case 2:
      for (const cv::Point& p : points) cv::circle(image, p, 2, colour, thickness, cv::LINE_8);
      break;
    case 3:
      for (size_t i = 0; i + 1 < count; i += 2) {
        cv::line(image, points[i], points[i + 1], colour, thickness, cv::LINE_8);
        if (i + 2 < count) {
          const cv::Point mid((points[i + 1].x + points[i + 2].x) / 2, (points[i + 1].y + points[i + 2].y) / 2);
          cv::circle(image, mid, 2, colour, thickness, cv::LINE_8);
        }
      }
      break;
    default:
      break;
  }
}

}  // namespace ZorvanNumbers
