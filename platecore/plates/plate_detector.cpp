/*
 * Finds plates with a network that scores and adjusts a fixed grid of prior boxes. detect sets up
 * the grid for the given sizes, runs the network, separates scores from box values, decodes the
 * priors that pass the score threshold and merges overlapping boxes into averages. The later steps
 * read the grid, the prior count and the image size that setInputSize stores in the object, so it
 * has to run first, and one object cannot serve two frames at once.
 */
#include "plates/plate_detector.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "api/global_logger.h"
#include "image/image_to_blob.h"

namespace ZorvanNumbers {

namespace {

template <typename T>
T clampUnit(T v) {
  return std::min<T>(std::max<T>(v, 0), 1);
}

// Cells across times cells down times the box sizes per cell.
int levelPriorCount(const PlateDetector& d, size_t level) {
  return static_cast<int>(d.featureMaps[0][level] * d.featureMaps[1][level] *
                          static_cast<float>(d.minSizes[level].size()));
}

// The values of an output matrix in their linear order, continuous.
cv::Mat continuousValues(const cv::Mat& m) { return m.isContinuous() ? m : m.clone(); }

}  // namespace

PlateDetector::PlateDetector()
    : centerVariance(0.1f),
      sizeVariance(0.2f),
      minSizes{{10, 16, 24}, {32, 48}, {64, 96}, {128, 192, 256}},
      steps{8, 16, 32, 64} {}

void PlateDetector::setInputSize(int inWidth, int inHeight, int imgWidth, int imgHeight) {
  // Both thresholds are set again on each call, so values assigned before detect do not last.
  scoreThreshold = 0.15f;
  overlapThreshold = 0.0f;
  inputWidth = inWidth;
  inputHeight = inHeight;
  inputSize = {inWidth, inHeight};

  featureMaps.clear();
  levelSteps.clear();
  for (int dimension : inputSize) {
    std::vector<float> cells;
    // Rounded up, so a partly covered cell at the edge counts. An input height of 240 with step 32
    // gives 7.5, hence 8 rows.
    for (float step : steps) cells.push_back(std::ceil(static_cast<float>(dimension) / step));
    featureMaps.push_back(cells);
    levelSteps.push_back(steps);
  }

  float count = 0.0f;
  for (size_t level = 0; level < steps.size(); ++level) {
    // For a 320 x 240 input the levels hold 40 x 30 x 3 = 3600, 20 x 15 x 2 = 600, 10 x 8 x 2 =
    // 160 and 5 x 4 x 3 = 60 priors, 4420 in total.
    count += featureMaps[0][level] * featureMaps[1][level] * static_cast<float>(minSizes[level].size());
    count = static_cast<float>(static_cast<int>(count));
  }
  priorCount = static_cast<int>(count);

  imageWidth = imgWidth;
  imageHeight = imgHeight;
}

// Computes a prior from its index instead of storing a table. The order is level, row, column,
// then box size, and it must match the network's output order. For a 320 x 240 input, index 3700
// leaves r = 100 on level 1: size index 0 (32), column 10, row 2, so the centre is (0.525, 0.167)
// and the size 0.1 x 0.133 of the input.
std::array<float, 4> PlateDetector::priorBox(int index) const {
  size_t level = 0;
  int r = index;
  while (level + 1 < steps.size() && r >= levelPriorCount(*this, level)) {
    r -= levelPriorCount(*this, level);
    ++level;
  }
  const int n = static_cast<int>(minSizes[level].size());
  const int columns = static_cast<int>(featureMaps[0][level]);
  const int sizeIndex = r % n;
  const int column = (r % (n * columns)) / n;
  const int row = r / (n * columns);
  const double step = steps[level];
  const double size = minSizes[level][sizeIndex];

  // The half places the centre in the middle of the cell; dividing by cells per side makes it a
  // fraction of the input.
  const float cx = static_cast<float>((column + 0.5) / (inputWidth / step));
  const float cy = static_cast<float>((row + 0.5) / (inputHeight / step));
  const float w = static_cast<float>(size / inputWidth);
  const float h = static_cast<float>(size / inputHeight);
  return {clampUnit(cx), clampUnit(cy), clampUnit(w), clampUnit(h)};
}

void PlateDetector::decodeBoxes(std::vector<PlateBox>& out, const cv::Mat& scores, const cv::Mat& boxes) const {
  if (scores.type() != CV_32F || boxes.type() != CV_32F || scores.total() < 2 * static_cast<size_t>(priorCount) ||
      boxes.total() < 4 * static_cast<size_t>(priorCount))
    logAndThrow("Plate detector: " + std::to_string(scores.total()) + " scores and " + std::to_string(boxes.total()) +
                " box values are too few for " + std::to_string(priorCount) + " priors");
  const cv::Mat scoreValues = continuousValues(scores);
  const cv::Mat boxValues = continuousValues(boxes);
  const float* s = scoreValues.ptr<float>();
  const float* b = boxValues.ptr<float>();
  for (int i = 0; i < priorCount; ++i) {
    // Each prior has two scores, and the second is the plate's.
    const float p = s[2 * i + 1];
    // Written as a negation so that a score that is not a number is skipped too.
    if (!(p > scoreThreshold)) continue;
    const std::array<float, 4> prior = priorBox(i);
    const float* d = b + 4 * i;
    // Offsets are scaled by the prior's size, and sizes grow exponentially. With a prior width of
    // 0.1, an offset of 1 moves the centre by 0.01, and a size value of 1 gives a width of about
    // 0.122.
    const float cx = centerVariance * d[0] * prior[2] + prior[0];
    const float cy = centerVariance * d[1] * prior[3] + prior[1];
    const float w = std::exp(sizeVariance * d[2]) * prior[2];
    const float h = std::exp(sizeVariance * d[3]) * prior[3];
    // A regression that is not a number gives no box (clamping would let it through).
    if (std::isnan(cx - w / 2) || std::isnan(cy - h / 2) || std::isnan(cx + w / 2) || std::isnan(cy + h / 2)) continue;

    PlateBox box;
    // Fractions of the input are also fractions of the image, because the whole image is scaled to
    // the input; multiplying by the image size gives image pixels.
    box.x1 = static_cast<float>(imageWidth * clampUnit<double>(cx - w / 2));
    box.y1 = static_cast<float>(imageHeight * clampUnit<double>(cy - h / 2));
    box.x2 = static_cast<float>(imageWidth * clampUnit<double>(cx + w / 2));
    box.y2 = static_cast<float>(imageHeight * clampUnit<double>(cy + h / 2));
    box.score = clampUnit(p);
    out.push_back(box);
  }
}

// Groups boxes around the best remaining one and replaces each group by a weighted mean. The input
// is sorted in place, and equal scores keep their order. Membership is tested against the group's
// first box only, so a box that overlaps just another member starts or joins a later group.
void PlateDetector::suppressOverlaps(std::vector<PlateBox>& boxes, std::vector<PlateBox>& out) const {
  std::stable_sort(boxes.begin(), boxes.end(), [](const PlateBox& a, const PlateBox& b) { return a.score > b.score; });
  std::vector<bool> merged(boxes.size(), false);
  // Edges count as inclusive pixels, hence the + 1 here and in the overlap: boxes that share just
  // one edge column still overlap by a width of 1.
  const auto area = [](const PlateBox& b) { return (b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1); };

  for (size_t j = 0; j < boxes.size(); ++j) {
    if (merged[j]) continue;
    merged[j] = true;
    const PlateBox& first = boxes[j];
    std::vector<const PlateBox*> cluster{&first};
    for (size_t i = j + 1; i < boxes.size(); ++i) {
      if (merged[i]) continue;
      const PlateBox& other = boxes[i];
      const float ih = std::min(first.y2, other.y2) - std::max(first.y1, other.y1) + 1;
      const float iw = std::min(first.x2, other.x2) - std::max(first.x1, other.x1) + 1;
      if (iw <= 0 || ih <= 0) continue;
      const float inter = iw * ih;
      // Intersection over union. With the threshold of 0 from setInputSize, any overlap at all
      // merges the boxes.
      if (inter / (area(other) + area(first) - inter) > overlapThreshold) {
        cluster.push_back(&other);
        merged[i] = true;
      }
    }

    float total = 0.0f;
    for (const PlateBox* member : cluster) total += std::exp(member->score);
    PlateBox m;
    for (const PlateBox* member : cluster) {
      // Weights are the exponentials of the scores, made to sum to 1. Scores 0.9 and 0.5 weigh
      // about 0.6 and 0.4, so left edges at 100 and 110 merge to about 104, and the merged score
      // is about 0.74.
      const float w = std::exp(member->score) / total;
      m.x1 += w * member->x1;
      m.y1 += w * member->y1;
      m.x2 += w * member->x2;
      m.y2 += w * member->y2;
      m.score += w * member->score;
    }
    m.x1 = std::max(2.0f, m.x1);
    m.y1 = std::max(2.0f, m.y1);
    m.x2 = std::min(static_cast<float>(imageWidth - 2), m.x2);
    m.y2 = std::min(static_cast<float>(imageHeight - 2), m.y2);
    // Tested after the clip to a 2 pixel margin, so a box cut down or turned inside out by it is
    // dropped as well.
    if (m.x2 - m.x1 > 10 && m.y2 - m.y1 > 5) out.push_back(m);
  }
}

// Accepts either one joined output (SYNET) or separate scores and boxes. The totals must match the
// prior count exactly, since otherwise values would be paired with the wrong priors.
void PlateDetector::splitOutputs(const std::vector<cv::Mat>& outputs, NNPreferredBackend backendKind, cv::Mat& scores,
                                 cv::Mat& boxes) const {
  const size_t scoreCount = 2 * static_cast<size_t>(priorCount);
  const size_t boxCount = 4 * static_cast<size_t>(priorCount);
  if (backendKind == NNPreferredBackend::SYNET && outputs.size() == 1) {
    if (outputs[0].total() != scoreCount + boxCount)
      logAndThrow("Plate detector: expected one output of " + std::to_string(scoreCount + boxCount) + " values for " +
                  std::to_string(priorCount) + " priors, got " + std::to_string(outputs.size()) + " output(s) of " +
                  std::to_string(outputs.empty() ? 0 : outputs[0].total()) + " values");
    // As a single row, the scores come first and the box values follow: for 4420 priors, columns 0
    // to 8839 and 8840 to 26519. Changing the number of rows needs continuous data.
    const cv::Mat all = continuousValues(outputs[0]).reshape(1, 1);
    scores = all.colRange(0, static_cast<int>(scoreCount));
    boxes = all.colRange(static_cast<int>(scoreCount), static_cast<int>(scoreCount + boxCount));
    return;
  }
  if (outputs.size() < 2 || outputs[0].total() != scoreCount || outputs[1].total() != boxCount)
    logAndThrow("Plate detector: expected outputs of " + std::to_string(scoreCount) + " scores and " +
                std::to_string(boxCount) + " box values for " + std::to_string(priorCount) + " priors, got " +
                std::to_string(outputs.size()) + " output(s)" +
                (outputs.size() < 2 ? std::string()
                                    : " of " + std::to_string(outputs[0].total()) + " and " +
                                          std::to_string(outputs[1].total()) + " values"));
  scores = outputs[0];
  boxes = outputs[1];
}

void PlateDetector::detect(const cv::Mat& image, std::vector<PlateBox>& out, int inWidth, int inHeight,
                           NetContainer<std::string>& net) {
  setInputSize(inWidth, inHeight, image.cols, image.rows);
  const cv::Mat blob = imageToBlob(image, 1.0f / 128, cv::Size(inputWidth, inputHeight));
  std::vector<cv::Mat> outputs;
  net.forward(blob, outputs);
  cv::Mat scores, boxes;
  splitOutputs(outputs, net.backend->kind, scores, boxes);
  std::vector<PlateBox> decoded;
  decodeBoxes(decoded, scores, boxes);
  // Appends to out without clearing it, so boxes the caller already has there remain.
  suppressOverlaps(decoded, out);
}

}  // namespace ZorvanNumbers
