#pragma once

// Runs a network on the CPU with the Synet engine: "<networksDir>/synet/<name>.xml" and ".bin".
// One runner per entry of the parameters' synetBatchSizes (ascending); a blob of any number of images
// is cut greedily into the largest batch sizes that fit.
//
// Loaded when both files exist, synetBatchSizes is not empty and Synet takes the network at every
// batch size. Missing files leave it unloaded without a message; a file that exists but does not
// decipher or fails the digest list (network_file.h), and a model Synet refuses, are logged and
// thrown naming the file.

#include "inference/backend.h"
#include "inference/synet_runner.h"

#include <utility>
#include <vector>

namespace ZorvanNumbers {

class SynetBackend : public Backend {
 public:
  explicit SynetBackend(const NetParams& params);

  // With one output name or none: appends one single-column matrix, forwardFrom(blob, 0).
  // With several output names: appends one single-column matrix per name, in the order of the
  // names, each holding that output's values image after image.
  void forward(const cv::Mat& blob, std::vector<cv::Mat>& outputs) override;

  // Runs images first .. N-1 of the blob and returns all their output values, chunk after chunk in
  // image order, as one single-column matrix; empty when no image is left.
  cv::Mat forwardFrom(const cv::Mat& blob, std::int32_t first);

  std::vector<std::pair<SynetRunner, std::int32_t>> runners;

 private:
  // The runners (indices into `runners`) that run images first .. N-1, and each one's first image;
  // it stops short where no batch size fits the images left.
  std::vector<std::pair<std::size_t, std::int32_t>> chunks(const cv::Mat& blob, std::int32_t first) const;
};

}  // namespace ZorvanNumbers
