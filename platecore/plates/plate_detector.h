#pragma once

// The plate detector: an anchor-based single-shot network with four feature levels. This class holds
// the anchor configuration, the per-input-size prior bookkeeping, the decoding of the network's
// "scores" and "boxes" into boxes and the weighted merging of overlapping boxes.

#include <array>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "api/enums.h"
#include "inference/net_container.h"
#include "plates/plate_box.h"

namespace ZorvanNumbers {

class PlateDetector {
 public:
  int imageWidth = 0;  // size of the image whose boxes are decoded
  int imageHeight = 0;
  int inputWidth = 0;  // network input size for that image
  int inputHeight = 0;
  int priorCount = 0;
  float scoreThreshold = 0.0f;    // a prior is decoded only when its plate probability is above it
  float overlapThreshold = 0.0f;  // a box joins a cluster when its overlap ratio with the first box is above it
  float centerVariance = 0.0f;
  float sizeVariance = 0.0f;
  std::vector<std::vector<float>> minSizes;     // prior sizes in input pixels, per level
  std::vector<float> steps;                     // stride of each level in input pixels
  std::vector<std::vector<float>> featureMaps;  // [0] columns, [1] rows of each level
  std::vector<std::vector<float>> levelSteps;   // the steps once for the width, once for the height
  std::vector<int> inputSize;                   // {inputWidth, inputHeight}

  PlateDetector();

  // Prepares decoding for one network input size and one image size; resets all per-size state.
  void setInputSize(int inputWidth, int inputHeight, int imageWidth, int imageHeight);

  // Prior `index` as (cx, cy, w, h), each a fraction of the input in [0, 1]. Priors run level by
  // level, rows top to bottom, columns left to right, the level's sizes fastest.
  std::array<float, 4> priorBox(int index) const;

  // Appends one box in image pixels per prior whose plate probability is above the threshold.
  // `scores` holds two values per prior (background, plate), `boxes` four (dx, dy, dw, dh).
  void decodeBoxes(std::vector<PlateBox>& out, const cv::Mat& scores, const cv::Mat& boxes) const;

  // Sorts `boxes` by descending score and appends to `out` one score-weighted box per cluster of
  // boxes overlapping the cluster's best box, kept 2 pixels inside the image; merged boxes not more
  // than 10 pixels wide or 5 high are dropped.
  void suppressOverlaps(std::vector<PlateBox>& boxes, std::vector<PlateBox>& out) const;

  // Takes the "scores" and "boxes" matrices of one image out of a forward pass's outputs: two
  // matrices of 2 x priors and 4 x priors values, or, from a back end of kind SYNET, possibly one
  // matrix holding the scores followed by the boxes. Throws (logged) when the outputs do not hold
  // exactly that many values.
  void splitOutputs(const std::vector<cv::Mat>& outputs, NNPreferredBackend backendKind, cv::Mat& scores,
                    cv::Mat& boxes) const;

  // Detects plates in a one-channel 8-bit image with the network at the given input size; the
  // merged boxes, in image pixels, are appended to `out`.
  void detect(const cv::Mat& image, std::vector<PlateBox>& out, int inputWidth, int inputHeight,
              NetContainer<std::string>& net);
};

}  // namespace ZorvanNumbers
