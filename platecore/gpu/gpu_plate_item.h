#pragma once

// One plate candidate of a GPU batch: created by the GPU processor from a detector box, filled by the
// batch networks (corners, plate type, rectified image) and the text stage.

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ZorvanNumbers {

struct GpuPlateItem {
  cv::Rect rect;                     // detector box; after each corner pass the box grown around the corners
  float score = 0.f;                 // detector score
  std::uint64_t batchIndex = 0;      // position of the item's frame in the batch
  std::vector<cv::Point2f> corners;  // top-left, top-right, bottom-right, bottom-left, in frame pixels
  std::string text;                  // with the blank symbol; empty when nothing was read
  std::vector<std::pair<float, int>> typeScores;  // (score, plate type id)
  std::vector<cv::Rect> charBoxes;                // in plateImage pixels
  std::vector<std::vector<std::pair<float, std::string>>> charScores;
  cv::Mat plateImage;    // rectified, equalised 8-bit grey crop the type network saw
  bool inverse = false;  // read from the inverted image
};

}  // namespace ZorvanNumbers
