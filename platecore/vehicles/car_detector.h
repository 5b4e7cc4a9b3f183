#pragma once

// Finds cars and motorcycles in one frame with the engine's "car_detector" network: prepares the
// input, runs the network under the container's locks, decodes the output (single-shot offsets and
// scores against the prior-box table, or a ready "detection_out" table) and cleans the list by overlap
// suppression, merging of strongly overlapping boxes and removal of boxes enclosing a crowd.

#include "inference/net_container.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace ZorvanNumbers {

struct CarDetection {
  CarDetection(cv::Rect rect_, float score_, std::string label_)
      : rect(rect_), score(score_), label(std::move(label_)) {}

  cv::Rect rect;  // frame pixels, inside the frame
  float score;
  std::string label;  // "car" or "motorcycle"
};

class CarDetector {
 public:
  CarDetector();

  // grayFrame: the whole frame, 8-bit grey; its size gives the output coordinates. colourFrame: the same
  // frame in BGR, or empty. A frame without area gives no detections and no forward pass. An output
  // that does not fit the prior table is logged and thrown as std::runtime_error.
  std::vector<CarDetection> detectCars(const cv::Mat& grayFrame, const cv::Mat& colourFrame,
                                       NetContainer<std::string>& carDetectorNet);

  // Single-shot output: four offsets and four class scores per prior.
  std::vector<CarDetection> decodeCarDetections(const cv::Mat& boxOffsets, const cv::Mat& classScores,
                                                const cv::Mat& grayFrame, const NetContainer<std::string>& net) const;
  // Rows of (image, class, confidence, xmin, ymin, xmax, ymax); the first 200 are read.
  std::vector<CarDetection> decodeCarDetectionOut(const cv::Mat& detectionOut, const cv::Mat& grayFrame,
                                                  const NetContainer<std::string>& net) const;

  static void suppressOverlaps(std::vector<CarDetection>& detections);
  static void mergeOverlappingDetections(std::vector<CarDetection>& detections);
  static void removeCrowdDetections(std::vector<CarDetection>& detections);

  float carThreshold;
  float motorcycleThreshold;
  std::int32_t minBoxSize;

 private:
  // The threshold of a class: car (0) and motorcycle (2); false for the others.
  bool classThreshold(int classId, float& threshold) const;
  // Turns a decoded box (normalised corners) into frame pixels, clips it and keeps it when it exceeds
  // minBoxSize both ways.
  void addDetection(std::vector<CarDetection>& detections, float left, float top, float right, float bottom, int width,
                    int height, float score, const std::string& label) const;

  cv::Mat inputImage;
  cv::Mat blob;
};

}  // namespace ZorvanNumbers
