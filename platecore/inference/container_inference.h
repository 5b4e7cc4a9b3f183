#pragma once

// Inference on the host through a network container: make the blob (every image resized to the
// network's width x height, values scaled, no mean, no channel swap, no crop, 32-bit NCHW), run the
// back end under the container's forward lock, and decode the first output by its linear element
// order, which is the same for every back end.
//
// Only the back end's forward call holds the forward lock; blob making and decoding run outside it.
// The outer lock is the caller's to take. Errors of OpenCV (an empty image list, images it cannot
// resize) and of the back end pass to the caller; an output with fewer values than the decoding reads
// is logged and thrown as std::runtime_error.

#include "inference/net_container.h"

#include <opencv2/core.hpp>

#include <utility>
#include <vector>

namespace ZorvanNumbers {

// (class index, score); the index is the position in the output row and the index into the labels.
using ClassScore = std::pair<int, float>;

// ---- Blobs and decoding, shared by every container type ----

// One blob of all images at width x height, multiplied by `scale`.
cv::Mat makeImagesBlob(const std::vector<cv::Mat>& images, int width, int height, double scale);

// The first output as `images` rows of C class scores (C = values / images), each row in class order,
// or by falling score when `sort` is set (equal scores in no fixed order).
std::vector<std::vector<ClassScore>> decodeClassScores(const cv::Mat& output, std::size_t images, bool sort);

// One output value p per image: (0, 1 - p), (1, p), by falling score when `sort` is set.
std::vector<std::vector<ClassScore>> decodeNormalizedScores(const cv::Mat& output, std::size_t images, bool sort);

// Eight values per image, corner k of image i at (v[8i + 2k] x its columns, v[8i + 2k + 1] x its rows).
std::vector<std::vector<cv::Point2f>> decodeFourPoints(const cv::Mat& output, const std::vector<cv::Size>& imageSizes);

// The first output of a forward pass; throws (logged) when the back end returned none.
const cv::Mat& firstOutput(const std::vector<cv::Mat>& outputs);

// ---- The operations ----

// Class scores of every class for each image.
template <class T>
std::vector<std::vector<ClassScore>> classify(NetContainer<T>& net, const std::vector<cv::Mat>& images, bool sort,
                                              float scale) {
  const cv::Mat blob = makeImagesBlob(images, net.params.width, net.params.height, scale);
  std::vector<cv::Mat> outputs;
  net.forward(blob, outputs);
  return decodeClassScores(firstOutput(outputs), images.size(), sort);
}

// For a network with one output value per image, at scale 1/255.
template <class T>
std::vector<std::vector<ClassScore>> classifyNormalized(NetContainer<T>& net, const std::vector<cv::Mat>& images,
                                                        bool sort) {
  const cv::Mat blob = makeImagesBlob(images, net.params.width, net.params.height, 1.0 / 255);
  std::vector<cv::Mat> outputs;
  net.forward(blob, outputs);
  return decodeNormalizedScores(firstOutput(outputs), images.size(), sort);
}

// The four corners of each image, in its own pixels, at scale 1/255 ("four_points").
template <class T>
std::vector<std::vector<cv::Point2f>> forwardImages(NetContainer<T>& net, const std::vector<cv::Mat>& images) {
  const cv::Mat blob = makeImagesBlob(images, net.params.width, net.params.height, 1.0 / 255);
  std::vector<cv::Mat> outputs;
  net.forward(blob, outputs);
  std::vector<cv::Size> sizes;
  sizes.reserve(images.size());
  for (const cv::Mat& image : images) sizes.push_back(image.size());
  return decodeFourPoints(firstOutput(outputs), sizes);
}

// The four corners of one image.
template <class T>
std::vector<cv::Point2f> predictFourPoints(NetContainer<T>& net, const cv::Mat& image) {
  return forwardImages(net, std::vector<cv::Mat>{image}).front();
}

}  // namespace ZorvanNumbers
