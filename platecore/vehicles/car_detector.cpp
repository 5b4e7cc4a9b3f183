#include "vehicles/car_detector.h"

#include "api/global_logger.h"
#include "vehicles/car_detector_prior_boxes.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace ZorvanNumbers {
namespace {

constexpr int kDetectionOutRows = 200;

bool hasPixels(const cv::Mat& image) { return image.data != nullptr && image.total() != 0 && image.rows && image.cols; }

int intersectionArea(const cv::Rect& a, const cv::Rect& b) {
  const int iw = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const int ih = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return iw <= 0 || ih <= 0 ? 0 : iw * ih;
}

float overlapOverUnion(const cv::Rect& a, const cv::Rect& b) {
  const int intersection = intersectionArea(a, b);
  return static_cast<float>(intersection) /
         (static_cast<float>(a.width * a.height + b.width * b.height) - static_cast<float>(intersection));
}

}  // namespace

CarDetector::CarDetector() : carThreshold(0.85f), motorcycleThreshold(0.35f), minBoxSize(20) {}

std::vector<CarDetection> CarDetector::detectCars(const cv::Mat& grayFrame, const cv::Mat& colourFrame,
                                                  NetContainer<std::string>& net) {
  if (grayFrame.rows * grayFrame.cols == 0) return {};
  const cv::Size inputSize(net.params.width, net.params.height);
  if (hasPixels(colourFrame)) {
    inputImage = colourFrame;
  } else {
    cv::resize(grayFrame, inputImage, inputSize, 0, 0, cv::INTER_CUBIC);
    cv::cvtColor(inputImage, inputImage, cv::COLOR_GRAY2BGR);
  }
  const bool openVino = net.backend && net.backend->kind == NNPreferredBackend::OPENVINO;
  const double scale = openVino ? 1.0 : static_cast<double>(1.0f / 255.0f);
  cv::dnn::blobFromImage(inputImage, blob, scale, inputSize, cv::Scalar(0, 0, 0, 0), false, false, CV_32F);

  std::vector<cv::Mat> outputs;
  {
    std::lock_guard<std::mutex> containerLock(net.mutex);
    std::lock_guard<std::mutex> forwardLock(net.forwardMutex);
    net.backend->forward(blob, outputs);
  }
  const std::size_t values = kCarDetectorPriorCount * 4;
  std::vector<CarDetection> detections;
  if (openVino) {
    if (outputs.empty() || outputs[0].total() < static_cast<std::size_t>(kDetectionOutRows) * 7) {
      logAndThrow("Car detector output does not hold 200 detection rows");
    }
    detections = decodeCarDetectionOut(outputs[0], grayFrame, net);
  } else if (outputs.size() == 1) {
    if (outputs[0].total() != 2 * values || outputs[0].depth() != CV_32F) {
      logAndThrow("Car detector output size " + std::to_string(outputs[0].total()) + " does not fit " +
                  std::to_string(kCarDetectorPriorCount) + " priors");
    }
    float* data = outputs[0].ptr<float>();
    const cv::Mat offsets(static_cast<int>(values), 1, CV_32F, data);
    const cv::Mat scores(static_cast<int>(values), 1, CV_32F, data + values);
    detections = decodeCarDetections(offsets, scores, grayFrame, net);
  } else {
    if (outputs.size() < 2 || outputs[1].total() != values || outputs[0].total() < values ||
        outputs[0].depth() != CV_32F || outputs[1].depth() != CV_32F) {
      logAndThrow("Car detector outputs do not fit " + std::to_string(kCarDetectorPriorCount) + " priors");
    }
    detections = decodeCarDetections(outputs[0], outputs[1], grayFrame, net);
  }
  mergeOverlappingDetections(detections);
  removeCrowdDetections(detections);
  return detections;
}

bool CarDetector::classThreshold(int classId, float& threshold) const {
  if (classId == 0) {
    threshold = carThreshold;
  } else if (classId == 2) {
    threshold = motorcycleThreshold;
  } else {
    return false;
  }
  return true;
}

void CarDetector::addDetection(std::vector<CarDetection>& detections, int x1, int y1, int x2, int y2, int width,
                               int height, float score, const std::string& label) const {
  const int x = std::max(x1, 0);
  const int y = std::max(y1, 0);
  int w = std::min(x2, width - 1) - x;
  int h = std::min(y2, height - 1) - y;
  cv::Rect rect(x, y, w, h);
  if (w <= 0 || h <= 0) rect = cv::Rect(0, 0, 0, 0);
  if (rect.width > minBoxSize && rect.height > minBoxSize) detections.emplace_back(rect, score, label);
}

std::vector<CarDetection> CarDetector::decodeCarDetections(const cv::Mat& boxOffsets, const cv::Mat& classScores,
                                                           const cv::Mat& grayFrame,
                                                           const NetContainer<std::string>& net) const {
  const std::vector<float>& priors = carDetectorPriorBoxes();
  const std::size_t scoreCount = classScores.total();
  const std::size_t n = scoreCount / 4;
  if (n > kCarDetectorPriorCount || boxOffsets.total() < scoreCount || net.labels.size() < 3) {
    logAndThrow("Car detector outputs do not fit " + std::to_string(kCarDetectorPriorCount) + " priors");
  }
  const float* scores = classScores.ptr<float>();
  const float* offsets = boxOffsets.ptr<float>();
  const float W = static_cast<float>(grayFrame.cols);
  const float H = static_cast<float>(grayFrame.rows);
  std::vector<CarDetection> detections;
  for (std::size_t i = 0; i < scoreCount; ++i) {
    const std::size_t c = i % 4;
    const std::size_t p = i / 4;
    float threshold = 0;
    if (!classThreshold(static_cast<int>(c), threshold)) continue;
    const float s = scores[i];
    if (!(s > threshold)) continue;
    const float* prior = &priors[4 * p];
    const float* variance = &priors[4 * (n + p)];
    const float pw = prior[2] - prior[0];
    const float ph = prior[3] - prior[1];
    const float pcx = (prior[2] + prior[0]) * 0.5f;
    const float pcy = (prior[3] + prior[1]) * 0.5f;
    const float* d = &offsets[4 * p];
    const float cx = d[0] * variance[0] * pw + pcx;
    const float cy = d[1] * variance[1] * ph + pcy;
    const float w = std::exp(d[2] * variance[2]) * pw;
    const float h = std::exp(d[3] * variance[3]) * ph;
    const float left = cx - w * 0.5f;
    const float right = cx + w * 0.5f;
    const float top = cy - h * 0.5f;
    const float bottom = cy + h * 0.5f;
    const int x1 = static_cast<int>(W * left);
    const int y1 = static_cast<int>(H * top);
    const int x2 = x1 + static_cast<int>(W * (right - left));
    const int y2 = y1 + static_cast<int>(H * (bottom - top));
    addDetection(detections, x1, y1, x2, y2, grayFrame.cols, grayFrame.rows, s, net.labels[c]);
  }
  suppressOverlaps(detections);
  return detections;
}

std::vector<CarDetection> CarDetector::decodeCarDetectionOut(const cv::Mat& detectionOut, const cv::Mat& grayFrame,
                                                             const NetContainer<std::string>& net) const {
  const float W = static_cast<float>(grayFrame.cols);
  const float H = static_cast<float>(grayFrame.rows);
  const float* rows = detectionOut.ptr<float>();
  std::vector<CarDetection> detections;
  for (int r = 0; r < kDetectionOutRows; ++r) {
    const float* row = rows + 7 * r;
    const int cls = static_cast<int>(row[1]);
    float threshold = 0;
    if (!classThreshold(cls, threshold)) continue;
    if (!(row[2] >= threshold) || net.labels.size() <= static_cast<std::size_t>(cls)) continue;
    const int x1 = static_cast<int>(W * row[3]);
    const int y1 = static_cast<int>(H * row[4]);
    const int x2 = x1 + static_cast<int>(W * (row[5] - row[3]));
    const int y2 = y1 + static_cast<int>(H * (row[6] - row[4]));
    addDetection(detections, x1, y1, x2, y2, grayFrame.cols, grayFrame.rows, row[2],
                 net.labels[static_cast<std::size_t>(cls)]);
  }
  suppressOverlaps(detections);
  return detections;
}

void CarDetector::suppressOverlaps(std::vector<CarDetection>& detections) {
  if (detections.size() < 2) return;
  bool removed = true;
  while (removed) {
    removed = false;
    std::size_t i = 0;
    while (i + 1 < detections.size()) {
      bool found = false;
      for (std::size_t j = i + 1; j < detections.size(); ++j) {
        if (overlapOverUnion(detections[i].rect, detections[j].rect) > 0.5f) {
          if (detections[j].score >= detections[i].score) detections[i] = detections[j];
          detections.erase(detections.begin() + static_cast<std::ptrdiff_t>(j));
          found = true;
          removed = true;
          break;
        }
      }
      if (!found) ++i;
    }
  }
}

void CarDetector::mergeOverlappingDetections(std::vector<CarDetection>& detections) {
  for (std::size_t i = 0; i < detections.size(); ++i) {
    std::size_t j = i + 1;
    while (j < detections.size()) {
      const cv::Rect& a = detections[i].rect;
      const cv::Rect& b = detections[j].rect;
      const int intersection = intersectionArea(a, b);
      const cv::Rect united = a | b;
      const float ratio = static_cast<float>(intersection) / static_cast<float>(united.width * united.height);
      if (static_cast<double>(ratio) >= 0.4) {
        const CarDetection& better = detections[i].score > detections[j].score ? detections[i] : detections[j];
        detections[i] = CarDetection(united, better.score, better.label);
        detections.erase(detections.begin() + static_cast<std::ptrdiff_t>(j));
      } else {
        ++j;
      }
    }
  }
}

void CarDetector::removeCrowdDetections(std::vector<CarDetection>& detections) {
  std::size_t i = 0;
  while (i < detections.size()) {
    float count = 0.0f;
    for (const CarDetection& other : detections) {
      const cv::Rect r = detections[i].rect & other.rect;
      if (r == other.rect) {
        count += 1.0f;
      } else if (r.area() != 0) {
        count += 0.5f;
      }
    }
    if (count > 4.0f) {
      detections.erase(detections.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

}  // namespace ZorvanNumbers
