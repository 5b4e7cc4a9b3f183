/*
 * Tests the kernels that turn 8-bit images into float planes by resizing, cropping or warping, for
 * single images and for batches. Random images are compared with OpenCV's warp of the grey image,
 * flat or small ones with values worked out by hand. Results are plain float vectors with one
 * plane after another. They start at -1, a value none of the checks expects, so an unwritten pixel
 * that is checked shows up.
 */
#include "image/image_launchers.h"
#include "kernel_test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace ZorvanNumbers {
namespace {

constexpr float kScale = 1.f / 255.f;

cv::Mat greyFloat(const cv::Mat& image) {
  // Shares the pixels with image, which is enough for one channel. For three or four channels
  // cvtColor allocates new storage because the type differs, so the caller's image is not changed.
  cv::Mat grey = image;
  if (image.channels() == 3) cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  if (image.channels() == 4) cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
  cv::Mat values;
  grey.convertTo(values, CV_32F, kScale);
  return values;
}

// OpenCV's bilinear warp (no half-pixel offset, as the kernels) of the grey image, scaled.
cv::Mat warpedReference(const cv::Mat& image, const cv::Matx33d& toSource, cv::Size size) {
  cv::Mat out;
  // WARP_INVERSE_MAP makes OpenCV use the matrix as it stands, from output to source; without the
  // flag it would invert it first.
  cv::warpPerspective(greyFloat(image), out, toSource, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                      cv::BORDER_REPLICATE);
  return out;
}

// The largest difference over the pixels whose source position lies inside for the warp kernels.
double worstInside(const cv::Mat& actual, const cv::Mat& expected, const cv::Matx33d& toSource, cv::Size source) {
  double worst = 0;
  for (int y = 0; y < actual.rows; ++y) {
    for (int x = 0; x < actual.cols; ++x) {
      const cv::Vec3d p = toSource * cv::Vec3d(x, y, 1);
      // Perspective matrices give homogeneous coordinates, so the position comes only after
      // dividing by the third component.
      const double sx = p[0] / p[2];
      const double sy = p[1] / p[2];
      // Outside the source the kernels write zero while the reference repeats the border, so those
      // pixels cannot be compared. The last column and row count as outside too. The margin of
      // 0.01 absorbs rounding at the limit: a width of 47 keeps positions from 0.01 to 45.99.
      if (sx < 0.01 || sy < 0.01 || sx > source.width - 1.01 || sy > source.height - 1.01) continue;
      worst = std::max(worst, static_cast<double>(std::abs(actual.at<float>(y, x) - expected.at<float>(y, x))));
    }
  }
  return worst;
}

// A frame index stored among the matrices' floats, as the batch networks lay them out.
float bitsOf(int index) {
  float bits = 0;
  // The bits are copied, not the value: converting 1 to 1.0f would be read back as the integer
  // 1065353216.
  std::memcpy(&bits, &index, sizeof bits);
  return bits;
}

// 2.5 grey levels, expressed in the scaled range from 0 to 1.
const double kOpenCvTolerance = 2.5 / 255;  // OpenCV samples positions in 1/32 pixel steps

// A perspective plate-like quad of a frame, mapped from a 61 x 17 output.
cv::Matx33d plateToFrame(cv::Size out) {
  const std::vector<cv::Point2f> dst = {
      {0, 0}, {float(out.width), 0}, {float(out.width), float(out.height)}, {0, float(out.height)}};
  // Same corner order as dst. The quad fits inside both frames of the warp test, the smaller
  // extents being 45 columns and 29 rows, so nearly all output pixels can be compared.
  const std::vector<cv::Point2f> corners = {{4.3f, 6.1f}, {40.7f, 3.2f}, {42.2f, 20.9f}, {5.1f, 24.6f}};
  return cv::Matx33d(cv::getPerspectiveTransform(dst, corners));
}

TEST(ToFloatKernels, WarpBatchMatchesWarpPerspectiveAndInverts) {
  const cv::Size out(61, 17);
  std::vector<cv::Mat> frames = {paddedImage(29, 47, CV_8UC3, 3, 1), paddedImage(31, 45, CV_8UC3, 0, 2)};
  for (cv::Mat& frame : frames) cv::GaussianBlur(frame, frame, cv::Size(7, 7), 2.0);  // smooth for OpenCV's 1/32 steps
  std::vector<gpu::PtrStepSz<uchar3>> views = {viewOf<uchar3>(frames[0]), viewOf<uchar3>(frames[1])};
  const cv::Matx33d m = plateToFrame(out);
  // Items: frame 1, frame 0, frame 1 inverted.
  std::vector<float> params;
  // The buffer holds all matrices first, nine floats per item in row order, and then one frame
  // index per item: 27 + 3 = 30 floats for three items.
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 9; ++k) params.push_back(static_cast<float>(m.val[k]));
  for (int index : {1, 0, 1}) params.push_back(bitsOf(index));
  const bool invert[3] = {false, false, true};
  std::vector<float> result(3 * out.area(), -1.f);
  gpu::launch_2gray_warp_2float_batch(views.data(), result.data(), params.data(), 3, {out.width, out.height}, kScale,
                                      invert);

  EXPECT_LE(worstInside(planeOf(result, 0, out), warpedReference(frames[1], m, out), m, frames[1].size()),
            kOpenCvTolerance);
  EXPECT_LE(worstInside(planeOf(result, 1, out), warpedReference(frames[0], m, out), m, frames[0].size()),
            kOpenCvTolerance);
  const cv::Mat plain = planeOf(result, 0, out);
  const cv::Mat inverted = planeOf(result, 2, out);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const float v = plain.at<float>(y, x);
      // Items 0 and 2 share frame and matrix and differ only in the flag. A zero in the plain
      // plane is treated as an outside sample, which inversion leaves at zero.
      EXPECT_NEAR(inverted.at<float>(y, x), v == 0.f ? 0.f : 1.f - v, 1e-6f) << x << "," << y;
    }
  }
}

TEST(ToFloatKernels, WarpBatchLeavesOutsideSamplesZeroEvenInverted) {
  cv::Mat frame(4, 4, CV_8UC1, cv::Scalar(51));
  auto view = viewOf<uchar1>(frame);
  // Output pixel x samples source x - 2: columns 0, 1 and 5 on lie outside (the last column too).
  std::vector<float> params = {1, 0, -2, 0, 1, 0, 0, 0, 1};
  params.push_back(bitsOf(0));
  const bool invert[1] = {true};
  std::vector<float> result(8 * 2, -1.f);
  gpu::launch_2gray_warp_2float_batch(&view, result.data(), params.data(), 1, {8, 2}, kScale, invert);
  // Inside, 51 / 255 = 0.2 is inverted to 0.8; outside, inversion must not turn the zero into 1.
  const float expected[8] = {0, 0, 0.8f, 0.8f, 0.8f, 0, 0, 0};
  for (int x = 0; x < 8; ++x) EXPECT_NEAR(result[x], expected[x], 1e-6f) << x;
}

TEST(ToFloatKernels, FrameResizeBatchMatchesScaledWarpAndKeepsItemOrder) {
  std::vector<cv::Mat> frames = {paddedImage(27, 41, CV_8UC4, 2, 3), paddedImage(27, 41, CV_8UC4, 0, 4)};
  std::vector<gpu::PtrStepSz<uchar4>> views = {viewOf<uchar4>(frames[0]), viewOf<uchar4>(frames[1])};
  const cv::Size out(16, 10);  // 1 / 2.5 and a little
  // Plane z comes from frame indices[z], so a frame may serve several items. These are plain
  // integers, unlike the bit patterns in the warp batch.
  const int indices[3] = {1, 0, 1};
  std::vector<float> result(3 * out.area(), -1.f);
  gpu::launch_batch_2gray_resize_2float(indices, 3, views.data(), result.data(), {out.width, out.height}, kScale);

  // The scales are 2.5625 and 2.7 with no offset, so the last output pixel samples (38.4, 24.3).
  // That is well inside 41 x 27, and the whole plane can be compared without leaving out edges.
  const cv::Matx33d toSource(41.0 / 16, 0, 0, 0, 27.0 / 10, 0, 0, 0, 1);
  for (int z = 0; z < 3; ++z) {
    const cv::Mat& frame = frames[indices[z]];
    cv::Mat expected;
    cv::warpPerspective(greyFloat(frame), expected, toSource, out, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_REPLICATE);
    EXPECT_LE(cv::norm(planeOf(result, z, out), expected, cv::NORM_INF), kOpenCvTolerance) << z;
  }
}

TEST(ToFloatKernels, BoxResizeReachingTheFrameEdgeStaysInside) {
  // A one-pixel plate box and a box that ends on the last column and row; tight memory, so any
  // read past the image would show under the address sanitizer.
  cv::Mat frame(5, 6, CV_8UC1);
  // Pixel (x, y) holds (6y + x) x 8. The largest is 29 x 8 = 232, so no value wraps.
  for (int i = 0; i < 30; ++i) frame.data[i] = static_cast<uchar>(i * 8);
  auto view = viewOf<uchar1>(frame);
  // Boxes are x, y, width and height: the first is the bottom right pixel alone, the second covers
  // columns 2 to 5 and rows 1 to 4.
  const float4 boxes[2] = {{5.f, 4.f, 1.f, 1.f}, {2.f, 1.f, 4.f, 4.f}};
  const int indices[2] = {0, 0};
  std::vector<float> result(2 * 4 * 4, -1.f);
  gpu::launch_2gray_resize_2float_batch2(&view, result.data(), 2, boxes, indices, {4, 4}, 1.f);
  for (int i = 0; i < 16; ++i) {
    // Box 0 covers only pixel (5, 4) = 29 x 8 = 232; the neighbour beyond it has no weight once clamped.
    EXPECT_NEAR(result[i], 232.f, 1e-3f) << i;
  }
  // Box 1: output (x, y) samples (2 + x, 1 + y) exactly.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_FLOAT_EQ(result[16 + y * 4 + x], frame.at<uchar>(1 + y, 2 + x)) << x << y;
}

TEST(ToFloatKernels, CropFillsTheDestinationRectangleEdgesIncluded) {
  cv::Mat src(8, 8, CV_8UC1, cv::Scalar(255));
  const int2 size = {40, 6};
  std::vector<float> result(size.x * size.y, -1.f);
  gpu::launch_2gray_resize_2float_with_crop(viewOf<uchar1>(src), result.data(), {0, 0, 7, 7}, size, {10, 0, 20, size.y},
                                            kScale);
  for (int x = 0; x < size.x; ++x) {
    // The rectangle starts at 10 and is 20 wide, yet column 30 is filled too, which makes 21
    // columns. The rest of the output is zero.
    const float expected = x >= 10 && x <= 30 ? 1.f : 0.f;
    for (int y = 0; y < size.y; ++y) EXPECT_FLOAT_EQ(result[y * size.x + x], expected) << x << "," << y;
  }
}

TEST(ToFloatKernels, ThreeChannelResizeKeepsBgrPlanes) {
  // A flat image gives the same values wherever it is sampled, so only a wrong plane order can
  // disturb the result. Each plane has 7 x 4 = 28 floats.
  cv::Mat src(3, 5, CV_8UC3, cv::Scalar(10, 20, 30));
  const int2 size = {7, 4};
  std::vector<float> result(3 * size.x * size.y, -1.f);
  gpu::launch_2float3(viewOf<uchar3>(src), result.data(), {0, 0, 5, 3}, size, 1.f);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < size.x * size.y; ++i) EXPECT_FLOAT_EQ(result[c * size.x * size.y + i], 10.f * (c + 1));
}

TEST(ToFloatKernels, IdentityRgbWarpCopiesAllButTheLastColumnAndRowInRgbOrder) {
  cv::Mat src = paddedImage(6, 9, CV_8UC3, 1);
  const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const int2 size = {9, 6};
  std::vector<float> result(3 * 54, -1.f);
  gpu::launch_2rgb_warp_2float(viewOf<uchar3>(src), result.data(), size, identity, 2.f);
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 9; ++x) {
        // The index 2 - c turns the BGR source into RGB planes. Column 8 and row 5 are the last
        // ones and give zero.
        const float expected = x < 8 && y < 5 ? 2.f * src.at<cv::Vec3b>(y, x)[2 - c] : 0.f;
        EXPECT_FLOAT_EQ(result[c * 54 + y * 9 + x], expected) << c << ":" << x << "," << y;
      }
    }
  }
  // A grey source fills all three planes with its value.
  cv::Mat grey(2, 2, CV_8UC1, cv::Scalar(100));
  std::vector<float> planes(3 * 4, -1.f);
  gpu::launch_2rgb_warp_2float(viewOf<uchar1>(grey), planes.data(), {2, 2}, identity, 1.f);
  // In a 2 x 2 image only pixel (0, 0) is not on the last column or row, so each plane has a
  // single value.
  EXPECT_EQ(planes, (std::vector<float>{100, 0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0}));
}

TEST(ToFloatKernels, WarpsWithFillRectangle) {
  cv::Mat src(10, 10, CV_8UC4, cv::Scalar(0, 0, 255, 0));
  const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const int2 size = {12, 3};
  std::vector<float> grey(size.x * size.y, -1.f);
  // The fill rectangle starts at column 2 with width 1 and covers columns 2 and 3, its far edge
  // included. The fill value is scaled like a pixel: 4 x 0.5 = 2.
  gpu::launch_2gray_2float(viewOf<uchar4>(src), grey.data(), identity, {2, 0, 1, 5}, size, 0.5f, 4.f);
  std::vector<float> colour(3 * size.x * size.y, -1.f);
  gpu::launch_2float3_with_mask(viewOf<uchar4>(src), colour.data(), identity, {2, 0, 1, 5}, size, 0.5f, 4.f);
  for (int x = 0; x < size.x; ++x) {
    const float red = 0.299f * 0.5f * 255;
    // Column 9 is the last of the source and the ones after it lie beyond, so they are zero.
    // Elsewhere red gives 0.299 x 127.5 = 38.1.
    const float expectedGrey = x >= 9 ? 0.f : (x == 2 || x == 3 ? 2.f : red);
    EXPECT_NEAR(grey[x], expectedGrey, 1e-3f) << x;
    EXPECT_NEAR(colour[x], x >= 9 ? 0.f : (x == 2 || x == 3 ? 2.f : 0.f), 1e-3f) << x;
    // The third plane carries red, 255 x 0.5 = 127.5, and the first carries blue, which is 0 here:
    // this kernel keeps the BGR order.
    EXPECT_NEAR(colour[2 * size.x * size.y + x], x >= 9 ? 0.f : (x == 2 || x == 3 ? 2.f : 127.5f), 1e-3f) << x;
  }
}

}  // namespace
}  // namespace ZorvanNumbers
