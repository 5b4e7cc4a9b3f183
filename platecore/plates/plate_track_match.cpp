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

// Texts this similar are the same plate.
constexpr float kSameText = 1.0f;
// Both readings surer than this with texts less similar than kWeakText are different plates.
constexpr float kSureConfidence = 0.95f;
// Weak agreement of text, appearance and size; all weak together with a small sum: another plate.
constexpr float kWeakText = 0.6f;
constexpr float kWeakAppearance = 0.65f;
constexpr float kWeakSize = 0.6f;
constexpr float kWeakSum = 1.5f;
// A standing track that gives no score still takes a plate that looks this much alike.
constexpr float kLookAlike = 0.8f;

// The heading of a track is measured from the newest earlier centre more than this far (pixels) away.
constexpr float kHeadingBaseline = 100.0f;
// A track that moved less than this (pixels) over its heading stands.
constexpr float kStandingTravel = 50.0f;
// A moving track looks for the plate from this far (pixels) behind its newest centre.
constexpr float kMovingLookBack = 50.0f;

// The reach of the search, in pixels of a plate of reference size: appearance * perAppearance + base.
constexpr float kReachBase = 50.0f;
constexpr float kStandingReachPerAppearance = 300.0f;
constexpr float kMovingReachPerAppearance = 200.0f;

// The reach grows with the frames a track missed: missed / divisor + base, with the late pair from
// kManyMissedFrames on.
constexpr int kManyMissedFrames = 3;
struct MissedFrameGrowth {
  float earlyDivisor;
  float earlyBase;
  float lateDivisor;
  float lateBase;
};
constexpr MissedFrameGrowth kStandingGrowth{3.0f, 1.0f, 10.0f, 1.4f};
constexpr MissedFrameGrowth kMovingGrowth{1.0f, 1.0f, 5.0f, 3.0f};

// Half-width of a moving track's corridor: distance from its look-back point / divisor + base.
constexpr float kCorridorDivisor = 5.0f;
constexpr float kCorridorBase = 30.0f;
// A plate outside the search area keeps this share of a moving track's score.
constexpr float kOutsideAreaShare = 0.5f;

// How a plate of the current frame compares with a track.
struct Similarity {
  float text;
  float appearance;
  float confidenceFloor;
  float size;
};

bool isOtherPlate(const Similarity& s) {
  if (s.confidenceFloor > kSureConfidence && s.text < kWeakText) return true;
  return s.size < kWeakSize && s.appearance < kWeakAppearance && s.text < kWeakText &&
         s.size + s.appearance + s.text < kWeakSum;
}

// Where a track has been going: from an earlier centre to its newest one.
struct Heading {
  cv::Point2f from;
  cv::Point2f to;
};

// From the newest centre more than kHeadingBaseline before the newest, else from the oldest.
Heading headingOf(const std::vector<PlateCandidate>& candidates) {
  Heading heading{candidates.front().cornersCenter(), candidates.back().cornersCenter()};
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    const cv::Point2f center = it->cornersCenter();
    if (distance(center, heading.to) > kHeadingBaseline) {
      heading.from = center;
      break;
    }
  }
  return heading;
}

// What a track searches with for one plate.
struct Search {
  cv::Point2f plateCenter;
  const std::vector<cv::Point2f>& area;  // empty: anywhere
  float appearance;                      // appearance similarity of the plate
  float plateScale;                      // the track's plate size against the reference size
  int missedFrames;                      // of the track's newest observation

  bool restricted() const { return !area.empty(); }
  bool outsideArea() const { return restricted() && !strictlyInside(area, plateCenter); }
  float reach(float perAppearance, const MissedFrameGrowth& growth) const {
    const float missed = static_cast<float>(missedFrames);
    const float grown = missedFrames >= kManyMissedFrames ? missed / growth.lateDivisor + growth.lateBase
                                                          : missed / growth.earlyDivisor + growth.earlyBase;
    return (appearance * perAppearance + kReachBase) * grown * plateScale;
  }
};

// A standing track: the closer the plate to its newest centre within the reach, the higher.
float standingScore(const cv::Point2f& newestCenter, const Search& search) {
  const float radius = search.reach(kStandingReachPerAppearance, kStandingGrowth);
  const float offset = distance(newestCenter, search.plateCenter);
  float score = radius > 0.0f ? std::max(0.0f, (radius - offset) / radius) : 0.0f;  // no size, no radius
  if (search.outsideArea()) score = 0.0f;
  if (search.appearance > kLookAlike && score == 0.0f) score = search.appearance;
  return score;
}

// A moving track: the plate must lie ahead of the look-back point, within the reach and the corridor;
// the nearer the corridor's axis, the higher. A score that passes is never 0, so the look-alike rule
// of standing tracks cannot apply here.
float movingScore(const Heading& heading, float travelled, const Search& search) {
  const cv::Point2f direction = (heading.to - heading.from) / travelled;
  const cv::Point2f lookBack = heading.from + direction * (travelled - kMovingLookBack);
  const float ahead = distance(lookBack, search.plateCenter);
  if (!(ahead > 0.0f)) return 0.0f;
  const cv::Point2f toPlate = search.plateCenter - lookBack;
  const float cosine = (toPlate.x / ahead) * direction.x + (toPlate.y / ahead) * direction.y;
  const float aside = std::fabs(toPlate.x * direction.y - toPlate.y * direction.x);
  const float halfWidth = ahead / kCorridorDivisor + kCorridorBase;
  if (!(cosine > 0.0f && halfWidth > aside && search.reach(kMovingReachPerAppearance, kMovingGrowth) > ahead))
    return 0.0f;
  float score = (halfWidth - aside) / halfWidth;
  if (search.outsideArea()) score *= kOutsideAreaShare;
  return score;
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
  const float textScore = textSimilarity(plate);
  if (textScore == kSameText) return 1.0f;

  const Similarity similarity{textScore, appearanceSimilarity(plate.thumbnail), confidenceFloor(plate),
                              sizeSimilarity(plate)};
  if (isOtherPlate(similarity)) return 0.0f;

  const PlateCandidate& newest = candidates_.back();
  const Heading heading = headingOf(candidates_);
  const float travelled = distance(heading.from, heading.to);
  const Search search{plate.cornersCenter(), searchArea, similarity.appearance, plateScale(), newest.missedFrames};
  if (travelled < kStandingTravel) return standingScore(heading.to, search);
  return movingScore(heading, travelled, search);
}

}  // namespace ZorvanNumbers
