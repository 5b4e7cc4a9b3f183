#pragma once

// Host images as kernel views: on the emulated device, device memory is host memory.

#include "image/ptr_step_sz.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <vector>

namespace ZorvanNumbers {

template <typename T>
gpu::PtrStepSz<T> viewOf(cv::Mat& image) {
  return {reinterpret_cast<T*>(image.data), image.step[0], image.cols, image.rows};
}

// A random 8-bit image whose rows are `padding` pixels longer than its width (a view into a wider
// image, which it keeps alive).
inline cv::Mat paddedImage(int rows, int cols, int type, int padding, unsigned seed = 7) {
  cv::Mat wide(rows, cols + padding, type, cv::Scalar::all(0xEE));
  cv::Mat image = wide(cv::Rect(0, 0, cols, rows));
  cv::RNG rng(seed);
  rng.fill(image, cv::RNG::UNIFORM, 0, 256);
  return image;
}

// Plane z of an n x H x W float buffer.
inline cv::Mat planeOf(std::vector<float>& out, int z, cv::Size size) {
  return cv::Mat(size, CV_32F, out.data() + static_cast<std::size_t>(z) * size.area());
}

}  // namespace ZorvanNumbers
