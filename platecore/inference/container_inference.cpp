/*
 * Turns images into a network input and raw outputs into scores or corner points. Each decoder
 * flattens the output to one row of floats, checks that it holds enough values, then finds an
 * image's values by stride, so the output's own shape does not matter.
 */
#include "inference/container_inference.h"

#include "api/global_logger.h"

#include <opencv2/dnn.hpp>

#include <algorithm>
#include <string>

namespace ZorvanNumbers {

namespace {

// The output's values in linear order, as one continuous row of floats.
cv::Mat flatValues(const cv::Mat& output) {
  cv::Mat values = output.isContinuous() ? output : output.clone();
  if (values.depth() != CV_32F) values.convertTo(values, CV_32F);
  // The inner header only borrows values.data, so the clone gives the result its own storage
  // before values goes. Channels count as elements: 2 x 3 with 4 channels becomes 24 floats.
  return cv::Mat(1, static_cast<int>(values.total() * values.channels()), CV_32F, values.data).clone();
}

void requireValues(std::size_t have, std::size_t need) {
  if (have < need)
    logAndThrow("Network output has " + std::to_string(have) + " values, expected at least " + std::to_string(need));
}

void sortByFallingScore(std::vector<ClassScore>& scores) {
  std::sort(scores.begin(), scores.end(), [](const ClassScore& a, const ClassScore& b) { return a.second > b.second; });
}

}  // namespace

cv::Mat makeImagesBlob(const std::vector<cv::Mat>& images, int width, int height, double scale) {
  return cv::dnn::blobFromImages(images, scale, cv::Size(width, height), cv::Scalar(), false, false, CV_32F);
}

const cv::Mat& firstOutput(const std::vector<cv::Mat>& outputs) {
  if (outputs.empty()) logAndThrow("Network returned no output");
  // Refers into outputs, so the vector must outlive the use of the result.
  return outputs.front();
}

std::vector<std::vector<ClassScore>> decodeClassScores(const cv::Mat& output, std::size_t images, bool sort) {
  const cv::Mat values = flatValues(output);
  const std::size_t total = values.total();
  requireValues(total, images);
  // Division rounds down: 10 values for 3 images give 3 classes, and the tenth value is ignored.
  const std::size_t classes = images == 0 ? 0 : total / images;
  const float* v = values.ptr<float>();
  std::vector<std::vector<ClassScore>> result(images);
  for (std::size_t i = 0; i < images; ++i) {
    result[i].reserve(classes);
    for (std::size_t j = 0; j < classes; ++j) result[i].emplace_back(static_cast<int>(j), v[i * classes + j]);
    if (sort) sortByFallingScore(result[i]);
  }
  return result;
}

std::vector<std::vector<ClassScore>> decodeNormalizedScores(const cv::Mat& output, std::size_t images, bool sort) {
  const cv::Mat values = flatValues(output);
  requireValues(values.total(), images);
  const std::size_t perImage = images == 0 ? 0 : values.total() / images;
  const float* v = values.ptr<float>();
  std::vector<std::vector<ClassScore>> result(images);
  for (std::size_t i = 0; i < images; ++i) {
    // Only the first value of each image's share is read: 6 values for 2 images use v[0] and v[3].
    const float p = v[i * perImage];
    result[i] = {{0, 1.0f - p}, {1, p}};
    if (sort) sortByFallingScore(result[i]);
  }
  return result;
}

std::vector<std::vector<cv::Point2f>> decodeFourPoints(const cv::Mat& output, const std::vector<cv::Size>& imageSizes) {
  const cv::Mat values = flatValues(output);
  requireValues(values.total(), 8 * imageSizes.size());
  const float* v = values.ptr<float>();
  std::vector<std::vector<cv::Point2f>> result(imageSizes.size());
  for (std::size_t i = 0; i < imageSizes.size(); ++i) {
    const float columns = static_cast<float>(imageSizes[i].width);
    const float rows = static_cast<float>(imageSizes[i].height);
    // Outputs are taken as fractions of the image size and are not clamped: the pair (0.5, 0.2) in
    // a 200 x 50 image gives (100, 10).
    for (std::size_t k = 0; k < 4; ++k) result[i].emplace_back(v[8 * i + 2 * k] * columns, v[8 * i + 2 * k + 1] * rows);
  }
  return result;
}

}  // namespace ZorvanNumbers
