/*
 * Runs a detection network on a frame and turns its output into labelled boxes in the pixels of
 * the grey frame. detectCars builds the blob, runs the forward pass under the network's locks and
 * picks a decoder by backend and output layout. Both decoders filter by classThreshold, clip
 * through addDetection and end with suppressOverlaps; merging and the crowd check then work on the
 * shared list. inputImage and blob are members reused between calls, so one detector must not run
 * detectCars on two threads at once.
 */
#include "vehicles/car_detector.h"

#include "api/global_logger.h"
#include "vehicles/car_detector_prior_boxes.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace ZorvanNumbers {
namespace {

constexpr int kDetectionOutRows = 200;

bool hasPixels(const cv::Mat& image) { return image.data != nullptr && image.total() != 0 && image.rows && image.cols; }

int intersectionArea(const cv::Rect& a, const cv::Rect& b) {
  // Both extents need their own check: boxes apart in both directions give, say, -5 and -4, whose
  // product would pass as an area of 20. Boxes that merely touch count as 0.
  const int iw = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const int ih = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return iw <= 0 || ih <= 0 ? 0 : iw * ih;
}

// A decoded coordinate in frame pixels, truncated toward zero. Network outputs far beyond any frame
// saturate instead of overflowing, so that a box reaching past the frame is still clipped to it.
std::int64_t toPixel(float value) {
  // The limit leaves room for the sums in addDetection to stay within 64 bits. NaN is tested first
  // because min and max would let it through, and converting it to an integer is undefined.
  constexpr float kLimit = 1.0e15f;
  if (std::isnan(value)) return 0;
  return static_cast<std::int64_t>(std::min(std::max(value, -kLimit), kLimit));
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
  // The grey frame is required even when a colour frame is given, since its size converts the
  // boxes to pixels.
  if (grayFrame.rows * grayFrame.cols == 0) return {};
  const cv::Size inputSize(net.params.width, net.params.height);
  if (hasPixels(colourFrame)) {
    // This shares the caller's pixels instead of copying them; blobFromImage does the resizing.
    // The grey branch resizes first and then repeats the grey value in three channels.
    inputImage = colourFrame;
  } else {
    cv::resize(grayFrame, inputImage, inputSize, 0, 0, cv::INTER_CUBIC);
    cv::cvtColor(inputImage, inputImage, cv::COLOR_GRAY2BGR);
  }
  // The OpenVINO backend gets pixel values from 0 to 255, the others values from 0 to 1.
  const bool openVino = net.backend && net.backend->kind == NNPreferredBackend::OPENVINO;
  const double scale = openVino ? 1.0 : static_cast<double>(1.0f / 255.0f);
  // With cropping off the frame is stretched to the input size, so box coordinates are plain
  // fractions of frame width and height and need no offset later.
  cv::dnn::blobFromImage(inputImage, blob, scale, inputSize, cv::Scalar(0, 0, 0, 0), false, false, CV_32F);

  std::vector<cv::Mat> outputs;
  {
    // The locks cover only the forward pass; decoding runs after their release. Code that needs
    // both must take them in this order, or two threads could deadlock.
    std::lock_guard<std::mutex> containerLock(net.mutex);
    std::lock_guard<std::mutex> forwardLock(net.forwardMutex);
    net.backend->forward(blob, outputs);
  }
  // Each prior has four box offsets and four class scores, so both blocks have this length.
  const std::size_t values = kCarDetectorPriorCount * 4;
  std::vector<CarDetection> detections;
  if (openVino) {
    if (outputs.empty() || outputs[0].total() < static_cast<std::size_t>(kDetectionOutRows) * 7) {
      logAndThrow("Car detector output does not hold 200 detection rows");
    }
    detections = decodeCarDetectionOut(outputs[0], grayFrame, net);
  } else if (outputs.size() == 1) {
    if (outputs[0].total() < 2 * values || outputs[0].depth() != CV_32F) {
      logAndThrow("Car detector output size " + std::to_string(outputs[0].total()) + " does not fit " +
                  std::to_string(kCarDetectorPriorCount) + " priors");
    }
    // A single output holds the offsets first and the scores right after: with 10 priors, values 0
    // to 39 and 40 to 79. The two headers point into outputs[0] without copying, so it must
    // outlive the decoding.
    float* data = outputs[0].ptr<float>();
    const cv::Mat offsets(static_cast<int>(values), 1, CV_32F, data);
    const cv::Mat scores(static_cast<int>(values), 1, CV_32F, data + values);
    detections = decodeCarDetections(offsets, scores, grayFrame, net);
  } else {
    // An empty output list ends up here too and is rejected by the size check.
    if (outputs.size() < 2 || outputs[1].total() != values || outputs[0].total() < values ||
        outputs[0].depth() != CV_32F || outputs[1].depth() != CV_32F) {
      logAndThrow("Car detector outputs do not fit " + std::to_string(kCarDetectorPriorCount) + " priors");
    }
    detections = decodeCarDetections(outputs[0], outputs[1], grayFrame, net);
  }
  // Merging comes first so that fragments joined into one box count once in the crowd check.
  mergeOverlappingDetections(detections);
  removeCrowdDetections(detections);
  return detections;
}

// Only classes 0 and 2 have a threshold. A false return makes the decoders skip the entry,
// whatever its score.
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

void CarDetector::addDetection(std::vector<CarDetection>& detections, float left, float top, float right, float bottom,
                               int width, int height, float score, const std::string& label) const {
  // A box that is not a number has no place in the frame.
  if (std::isnan(left) || std::isnan(top) || std::isnan(right - left) || std::isnan(bottom - top)) return;
  const float frameWidth = static_cast<float>(width);
  const float frameHeight = static_cast<float>(height);
  // In a frame 800 wide, left = -0.125 and right = 0.5 give x1 = -100 and x2 = -100 + 500 = 400,
  // clipped to x = 0 and w = 400. The far edge is limited to width - 1.
  const std::int64_t x1 = toPixel(frameWidth * left);
  const std::int64_t y1 = toPixel(frameHeight * top);
  const std::int64_t x2 = x1 + toPixel(frameWidth * (right - left));
  const std::int64_t y2 = y1 + toPixel(frameHeight * (bottom - top));
  const std::int64_t x = std::max<std::int64_t>(x1, 0);
  const std::int64_t y = std::max<std::int64_t>(y1, 0);
  const std::int64_t w = std::min<std::int64_t>(x2, width - 1) - x;
  const std::int64_t h = std::min<std::int64_t>(y2, height - 1) - y;
  // Only a box with width and height lies inside the frame, so its values fit an int.
  cv::Rect rect(0, 0, 0, 0);
  if (w > 0 && h > 0)
    rect = cv::Rect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
  // Also drops boxes wholly outside the frame, whose rect stayed empty. The comparison is strict:
  // with a minimum of 20, a side of 20 fails and 21 passes.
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
  std::vector<CarDetection> detections;
  // Scores are stored prior by prior, so i = 10 is class 2 of prior 2.
  for (std::size_t i = 0; i < scoreCount; ++i) {
    const std::size_t c = i % 4;
    const std::size_t p = i / 4;
    float threshold = 0;
    if (!classThreshold(static_cast<int>(c), threshold)) continue;
    const float s = scores[i];
    // Written as a negation so that a NaN score is skipped as well.
    if (!(s > threshold)) continue;
    const float* prior = &priors[4 * p];
    // The array holds n boxes as corner coordinates, followed by four variances for each.
    const float* variance = &priors[4 * (n + p)];
    const float pw = prior[2] - prior[0];
    const float ph = prior[3] - prior[1];
    const float pcx = (prior[2] + prior[0]) * 0.5f;
    const float pcy = (prior[3] + prior[1]) * 0.5f;
    const float* d = &offsets[4 * p];
    // Offsets are relative to the prior: with pw = 0.4, pcx = 0.4, variance 0.1 and d[0] = 1, cx =
    // 0.1 * 0.4 + 0.4 = 0.44. The exponential keeps the size positive, and d[2] = 0 leaves the
    // prior's width, so the box runs from 0.24 to 0.64.
    const float cx = d[0] * variance[0] * pw + pcx;
    const float cy = d[1] * variance[1] * ph + pcy;
    const float w = std::exp(d[2] * variance[2]) * pw;
    const float h = std::exp(d[3] * variance[3]) * ph;
    const float left = cx - w * 0.5f;
    const float right = cx + w * 0.5f;
    const float top = cy - h * 0.5f;
    const float bottom = cy + h * 0.5f;
    addDetection(detections, left, top, right, bottom, grayFrame.cols, grayFrame.rows, s, net.labels[c]);
  }
  suppressOverlaps(detections);
  return detections;
}

std::vector<CarDetection> CarDetector::decodeCarDetectionOut(const cv::Mat& detectionOut, const cv::Mat& grayFrame,
                                                             const NetContainer<std::string>& net) const {
  const float* rows = detectionOut.ptr<float>();
  std::vector<CarDetection> detections;
  for (int r = 0; r < kDetectionOutRows; ++r) {
    // Of the seven values, 1 is the class, 2 the score and 3 to 6 the left, top, right and bottom
    // edges. A row of class -1 is skipped and doesn't end the loop.
    const float* row = rows + 7 * r;
    // Only classes 0 to 2 are read; other values (NaN too) are no class of ours.
    if (!(row[1] > -1.0f && row[1] < 3.0f)) continue;
    const int cls = static_cast<int>(row[1]);
    float threshold = 0;
    if (!classThreshold(cls, threshold)) continue;
    if (!(row[2] >= threshold) || net.labels.size() <= static_cast<std::size_t>(cls)) continue;
    addDetection(detections, row[3], row[4], row[5], row[6], grayFrame.cols, grayFrame.rows, row[2],
                 net.labels[static_cast<std::size_t>(cls)]);
  }
  suppressOverlaps(detections);
  return detections;
}

// Of two boxes overlapping by more than half their union the higher score stays, whatever the
// classes; on a tie the later one does. A winner taking slot i may overlap boxes already passed,
// so passes repeat until one removes nothing.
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

// Joins boxes whose intersection is at least 0.4 of their bounding rectangle. Two 100 x 100 boxes
// shifted by 40 pixels share 6000 of 14000, about 0.43: too little for suppressOverlaps, enough
// here. Boxes passed earlier aren't compared again with the grown box.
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
        // The new detection is complete before the assignment overwrites the element that `better`
        // may refer to. j stays put, as the erase moves the next box into its place.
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
    // The box counts itself as 1, each box inside it as 1 and each partial overlap as 0.5. Three
    // boxes inside give 4 and it stays; one more partial overlap gives 4.5 and it goes. Removal is
    // immediate, so later boxes are counted without it.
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
