#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace ZorvanNumbers {

// The float blob 1 x 1 x size.height x size.width of a one-channel image: the image is resized to `size`
// with nearest-neighbour sampling when it differs, then every value is multiplied by `scale`.
// The image is taken by value, so the caller's matrix is never touched.
cv::Mat imageToBlob(cv::Mat image, float scale, const cv::Size& size);

}  // namespace ZorvanNumbers
