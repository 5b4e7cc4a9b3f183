/*
 * Turns an image into a four-dimensional float blob; convertTo fills a new continuous matrix, so
 * reshape only relabels its dimensions without copying.
 */
#include "image/image_to_blob.h"

#include <opencv2/imgproc.hpp>

namespace ZorvanNumbers {

cv::Mat imageToBlob(cv::Mat image, float scale, const cv::Size& size) {
  if (image.cols != size.width || image.rows != size.height) cv::resize(image, image, size, 0, 0, cv::INTER_NEAREST);
  cv::Mat values;
  image.convertTo(values, CV_32F, scale);
  const int shape[] = {1, 1, size.height, size.width};
  return values.reshape(1, 4, shape);
}

}  // namespace ZorvanNumbers
