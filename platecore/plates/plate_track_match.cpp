// Scoring a plate of the current frame against an open track.
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "api/text_utils.h"
#include "plates/plate_track.h"

namespace ZorvanNumbers {

namespace {

float distance(const cv::Point2f& a, const cv::Point2f& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

// Mean length of the two diagonals of a plate's corners; 0 without four corners.
float meanDiagonal(const PlateCandidate& c) {
  if (c.corners.size() < 4) return 0.0f;
  return (distance(c.corners[0], c.corners[2]) + distance(c.corners[1], c.corners[3])) / 2.0f;
}

bool strictlyInside(const std::vector<cv::Point2f>& area, const cv::Point2f& p) {
  return cv::pointPolygonTest(area, p, false) > 0.0;
}

}  // namespace

int PlateTrack::bestRecentCandidate() const {
  const int n = static_cast<int>(candidates_.size());
  int best = std::max(0, n - 3);
  for (int i = best + 1; i < n; ++i)
    if (candidates_[i].meanCharConfidence() > candidates_[best].meanCharConfidence()) best = i;
  return best;
}

float PlateTrack::textSimilarity(const PlateCandidate& plate) const {
  const std::string a = plate.text();
  const std::string b = candidates_[bestRecentCandidate()].text();
  const size_t longer = std::max(a.size(), b.size());
  if (longer == 0) return 0.0f;
  const float t = 1.0f - static_cast<float>(editDistance(a, b)) / static_cast<float>(longer);
  return std::max(0.0f, t);
}

float PlateTrack::confidenceFloor(const PlateCandidate& plate) const {
  return std::min(plate.meanCharConfidence(), candidates_[bestRecentCandidate()].meanCharConfidence());
}

float PlateTrack::plateScale() const { return meanDiagonal(candidates_.back()) / 60.0f; }

float PlateTrack::sizeSimilarity(const PlateCandidate& plate) const {
  const float a = meanDiagonal(candidates_.back());
  const float b = meanDiagonal(plate);
  const float larger = std::max(a, b);
  if (!(larger > 0.0f)) return -1.0f;  // no plate size to compare
  return (std::min(a, b) / larger - 0.5f) * 2.0f;
}

float PlateTrack::appearanceSimilarity(const cv::Mat& plateThumbnail) const {
  if (thumbnail_.empty() || plateThumbnail.empty() || thumbnail_.size() != plateThumbnail.size() ||
      thumbnail_.type() != plateThumbnail.type())
    return 0.0f;
  cv::Mat diff;
  cv::absdiff(thumbnail_, plateThumbnail, diff);
  const double sum = cv::sum(diff)[0];
  return 1.0f - static_cast<float>(std::min(sum / 100000.0, 1.0));
}

float PlateTrack::matchScore(const RecognizedPlate& plate, const std::vector<cv::Point2f>& searchArea) const {
  if (candidates_.empty()) return 0.0f;
  const float t = textSimilarity(plate);
  if (t == 1.0f) return 1.0f;

  const PlateCandidate& newest = candidates_.back();
  const cv::Point2f L = newest.cornersCenter();
  cv::Point2f R = candidates_.front().cornersCenter();
  for (auto it = candidates_.rbegin(); it != candidates_.rend(); ++it) {
    const cv::Point2f c = it->cornersCenter();
    if (distance(c, L) > 100.0f) {
      R = c;
      break;
    }
  }
  const cv::Point2f C = plate.cornersCenter();

  const float h = appearanceSimilarity(plate.thumbnail);
  const float f = confidenceFloor(plate);
  const float k = plateScale();
  const float z = sizeSimilarity(plate);

  if (f > 0.95f && t < 0.6f) return 0.0f;
  if (z < 0.6f && h < 0.65f && t < 0.6f && z + h + t < 1.5f) return 0.0f;

  const bool restricted = !searchArea.empty();
  const float E = distance(R, L);
  const int m = newest.missedFrames;
  float s = 0.0f;
  if (E < 50.0f) {
    const float G = m >= 3 ? static_cast<float>(m) / 10.0f + 1.4f : static_cast<float>(m) / 3.0f + 1.0f;
    const float r = (h * 300.0f + 50.0f) * G * k;
    const float J = distance(L, C);
    s = r > 0.0f ? std::max(0.0f, (r - J) / r) : 0.0f;  // a plate without size has no radius
    if (restricted && !strictlyInside(searchArea, C)) s = 0.0f;
  } else {
    const cv::Point2f d = (L - R) / E;
    const cv::Point2f Q = R + d * (E - 50.0f);
    const float J = distance(Q, C);
    if (!(J > 0.0f)) return 0.0f;
    const cv::Point2f toC = C - Q;
    const float c = (toC.x / J) * d.x + (toC.y / J) * d.y;
    const float N = std::fabs(toC.x * d.y - toC.y * d.x);
    const float O = m >= 3 ? static_cast<float>(m) / 5.0f + 3.0f : static_cast<float>(m) + 1.0f;
    const float W = J / 5.0f + 30.0f;
    if (!(c > 0.0f && W > N && (h * 200.0f + 50.0f) * O * k > J)) return 0.0f;
    s = (W - N) / W;
    if (restricted && !strictlyInside(searchArea, C)) s *= 0.5f;
  }
  if (h > 0.8f && s == 0.0f) s = h;
  return s;
}

}  // namespace ZorvanNumbers
