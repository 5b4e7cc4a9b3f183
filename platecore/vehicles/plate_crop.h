#pragma once

// Where the vehicle attribute networks expect the plate inside their input, and the perspective
// transform that puts a plate there.

#include <opencv2/core.hpp>

#include <array>
#include <vector>

namespace ZorvanNumbers {

// The four corners (top-left, top-right, bottom-right, bottom-left) at which a network's crop places the
// normalised plate, either as fractions of the input width and height or in input pixels.
struct PlateTemplate {
  std::array<cv::Point2f, 4> corners;
  bool fractions;  // true: scaled by the input size; false: pixels of the input as it is

  // The corners in pixels of an input of `inputSize`.
  std::array<cv::Point2f, 4> inPixels(const cv::Size& inputSize) const;
};

// "brand_model_points".
extern const PlateTemplate kBrandModelPlateTemplate;
// "color_points" (pixels of its 112 x 112 input).
extern const PlateTemplate kColorPlateTemplate;
// "headlights".
extern const PlateTemplate kHeadlightsPlateTemplate;

// Input size of the colour networks, which their template and mask are drawn for.
constexpr int kColorInputSide = 112;
// Input size of the headlights network.
constexpr int kHeadlightsInputSide = 224;

// The rectangle over the plate that the make-and-model crop covers: at 192 x 192, (77, 143, 38, 8).
cv::Rect brandModelPlateMask(const cv::Size& inputSize);

// The rectangle over the plate that the colour crop covers: the colour template's own rectangle.
cv::Rect colorPlateMask();

// The parallelogram with the centre and mid-edge directions of the quadrangle P0..P3:
// C - H - V, C + H - V, C + H + V, C - H + V, with C the mean of the corners, H half the step from the
// middle of the left edge to the middle of the right edge, V likewise from top to bottom.
std::vector<cv::Point2f> quadToParallelogram(const std::vector<cv::Point2f>& corners);

// The 3 x 3 perspective transform (CV_64F) between the frame and a network input of `inputSize`: it
// carries quadToParallelogram(corners) onto the template's corners (inputToFrame false, for warping a host
// image) or the template's corners onto the parallelogram (inputToFrame true, for device kernels that
// sample the frame). Throws what OpenCV throws.
cv::Mat plateCropTransform(const PlateTemplate& plateTemplate, const std::vector<cv::Point2f>& corners,
                           const cv::Size& inputSize, bool inputToFrame);

}  // namespace ZorvanNumbers
