/*
 * Computes where a plate should land in a network input and the transform that takes it there.
 * plateCropTransform first evens the quadrangle out to a parallelogram, then matches its corners
 * by index with the template's corners in pixels. The mask functions give plate rectangles in the
 * same input coordinates, so a template and its mask have to change together.
 */
#include "vehicles/plate_crop.h"

#include <opencv2/imgproc.hpp>

namespace ZorvanNumbers {

// At 192 x 192 the plate spans x from 78 to 114 and y from about 142.8 to 150.8.
const PlateTemplate kBrandModelPlateTemplate = {
    {{{0.40625f, 0.74359f}, {0.59375f, 0.74359f}, {0.59375f, 0.785256f}, {0.40625f, 0.785256f}}}, true};

const PlateTemplate kColorPlateTemplate = {{{{44.0f, 65.0f}, {68.0f, 65.0f}, {68.0f, 73.0f}, {44.0f, 73.0f}}}, false};

const PlateTemplate kHeadlightsPlateTemplate = {
    {{{0.383333f, 0.722222f}, {0.583333f, 0.722222f}, {0.583333f, 0.794444f}, {0.383333f, 0.794444f}}}, true};

std::array<cv::Point2f, 4> PlateTemplate::inPixels(const cv::Size& inputSize) const {
  if (!fractions) return corners;
  std::array<cv::Point2f, 4> pixels;
  for (std::size_t i = 0; i < corners.size(); ++i)
    pixels[i] = {corners[i].x * static_cast<float>(inputSize.width),
                 corners[i].y * static_cast<float>(inputSize.height)};
  return pixels;
}

cv::Rect brandModelPlateMask(const cv::Size& inputSize) {
  // Halving after truncation keeps the mask sides even. For 192 the width goes 38.4, 38, then a =
  // 19; the height goes 9.2, 9, then b = 4.
  const int a = static_cast<int>(inputSize.width * 0.2) / 2;
  const int b = static_cast<int>(inputSize.height * 0.048) / 2;
  return {inputSize.width / 2 - a, static_cast<int>(inputSize.height * 0.77) - b, 2 * a, 2 * b};
}

cv::Rect colorPlateMask() { return {44, 65, 24, 8}; }

// Needs at least four points. The trapezoid (0,0), (10,0), (8,4), (2,4) has centre (5,2), h =
// (4,0) and v = (0,2), and becomes (1,0), (9,0), (9,4), (1,4).
std::vector<cv::Point2f> quadToParallelogram(const std::vector<cv::Point2f>& p) {
  const cv::Point2f centre = (p[0] + p[1] + p[2] + p[3]) / 4.0f;
  const cv::Point2f h = ((p[1] + p[2]) - (p[0] + p[3])) / 4.0f;
  const cv::Point2f v = ((p[2] + p[3]) - (p[0] + p[1])) / 4.0f;
  return {centre - h - v, centre + h - v, centre + h + v, centre - h + v};
}

cv::Mat plateCropTransform(const PlateTemplate& plateTemplate, const std::vector<cv::Point2f>& corners,
                           const cv::Size& inputSize, bool inputToFrame) {
  const std::vector<cv::Point2f> plate = quadToParallelogram(corners);
  const std::array<cv::Point2f, 4> place = plateTemplate.inPixels(inputSize);
  const std::vector<cv::Point2f> target(place.begin(), place.end());
  return inputToFrame ? cv::getPerspectiveTransform(target, plate) : cv::getPerspectiveTransform(plate, target);
}

}  // namespace ZorvanNumbers
