// The classification rule of the sample saver and the helpers it asks: beside a confirmed plate,
// support from neighbouring frames, on the path of a recent track, and a track's position at a frame.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <set>

#include "diagnostics/dataset_sample_saver.h"
#include "diagnostics/rect_overlap.h"

namespace ZorvanNumbers {

namespace {

// Halves are cut to whole pixels: x 10 with width 5 gives a centre at x 12.
cv::Point centreOf(const cv::Rect& r) { return cv::Point(r.x + r.width / 2, r.y + r.height / 2); }

// Mean of a reading's corner points, rounded to the nearest integer (halves to even).
cv::Point readingCentre(const PlateResult& reading) {
  std::int32_t sx = 0;
  std::int32_t sy = 0;
  for (const ZNPoint& p : reading.points()) {
    sx += p.x;
    sy += p.y;
  }
  // The factor 0.25 averages over four corners: a sum of 10 gives 2.5 and rounds to 2, a sum of 14
  // gives 3.5 and rounds to 4.
  return cv::Point(static_cast<int>(std::nearbyint(0.25f * static_cast<float>(sx))),
                   static_cast<int>(std::nearbyint(0.25f * static_cast<float>(sy))));
}

// One coordinate of a track centre moved on by t times the step between two readings. Frame labels are the
// caller's, so t can be huge: the result saturates far outside any frame, yet well inside int, so the
// rectangle around it and its overlaps stay computable.
int movedCoordinate(int from, int to, float t) {
  constexpr double kLimit = 1 << 29;
  const float step = std::nearbyint(static_cast<float>(to - from) * t);
  // A NaN would pass through min and max unchanged, and converting one to int is undefined. For
  // the same reason the limits are applied in double, before the cast.
  if (std::isnan(step)) return from;
  return static_cast<int>(std::min(std::max(static_cast<double>(from) + step, -kLimit), kLimit));
}

}  // namespace

// The first rule that fits decides, so the order of the tests is part of the result. A record
// already linked to a track keeps its category. Score 0.9 with support 3.2 is a good recognition;
// with support 1.5, and no track beside it or passing through it, it falls through every rule and
// stays unknown.
std::int32_t DatasetSampleSaver::classifySample(const SampleRecord& record) const {
  const double score = record.score;
  if (record.trackId >= 0) return record.category;
  if (isBesideTrackedPlate(record.frameLabel, record.plateRect)) return kSampleNearTrack;
  const float support = neighbourScore(record.frameLabel, record.plateRect);
  if ((support > 3.0f && score > 0.88) || score > 0.93) return kSampleGoodRecognition;
  if (isOnTrackPath(record.frameLabel, record.plateRect)) {
    return record.score < 0.5f ? kSampleUnknown : kSampleMissedInTrack;
  }
  // Few neighbours outrank a low score: 0.4 with support 1 is filed as seen once, while 0.4 with
  // support 2.5 goes on to low quality.
  if (support < 2.0f && score < 0.7) return kSampleOnce;
  if (record.score < 0.5f) return kSampleLowQuality;
  return kSampleUnknown;
}

// Looks in the same frame for a record of a finished track whose corner box is close to the
// rectangle without overlapping it. A label with no stored frame answers false.
bool DatasetSampleSaver::isBesideTrackedPlate(std::uint64_t label, const cv::Rect& rect) const {
  const auto found = samples_.find(label);
  if (found == samples_.end()) return false;
  for (const SampleRecord& r : found->second) {
    // An equal rectangle is taken for the record being classified and must not count as its own
    // neighbour.
    if (r.plateRect == rect || r.trackId < 0 || r.category != kSampleTrack) continue;
    const cv::Rect& box = r.cornerBox;
    if (intersectionArea(rect, box) > 0) continue;
    const int dx = (box.x + box.width / 2) - (rect.x + rect.width / 2);
    const int dy = (box.y + box.height / 2) - (rect.y + rect.height / 2);
    // Image y grows downwards, so a positive dy puts the tracked plate below the rectangle. The
    // allowed height shrinks as the sideways offset grows: with a box 100 wide and dx 20, dy may
    // reach just under 160.
    if (std::abs(dx) < box.width / 2 && dy > 0 && dy < 2 * (box.width - std::abs(dx))) return true;
    const double d = std::sqrt(static_cast<double>(dy) * dy + static_cast<double>(dx) * dx);
    // In other directions the centre distance decides: for a box 100 wide it must lie between 25
    // and 200.
    if (d < 2.0 * box.width && d > box.width / 4) return true;
  }
  return false;
}

// Sums the best nearby score of frames up to six positions away, counting at most five entries
// from each side. A label that is not in frameLabels_ has no neighbours and gets 0.
float DatasetSampleSaver::neighbourScore(std::uint64_t label, const cv::Rect& rect) const {
  std::vector<std::int32_t> ownTracks;
  const auto own = samples_.find(label);
  if (own != samples_.end()) {
    for (const SampleRecord& r : own->second) {
      // Tracks that have another record in this very frame belong to a different plate, so their
      // records in nearby frames are no support for this one.
      if (r.trackId >= 0 && r.plateRect != rect) ownTracks.push_back(r.trackId);
    }
  }
  const std::ptrdiff_t p = labelPosition(label);
  if (p < 0) return 0.0f;
  const cv::Point c = centreOf(rect);
  const auto frameCount = static_cast<std::ptrdiff_t>(frameLabels_.size());
  std::deque<float> before;  // preceding frames, nearest first
  std::deque<float> after;   // following frames, nearest first
  for (std::ptrdiff_t k = -6; k <= 6; ++k) {
    const std::ptrdiff_t i = p + k;
    if (i < 0 || i >= frameCount) continue;
    const auto frame = samples_.find(frameLabels_[static_cast<std::size_t>(i)]);
    if (frame == samples_.end()) continue;
    // The search radius grows with the frame distance: a 100x20 rectangle looks 100 pixels far one
    // frame away and 300 three frames away, each times distanceFactor_.
    const double limit =
        static_cast<double>(std::max(rect.width, 4 * rect.height)) * static_cast<double>(std::abs(k)) * distanceFactor_;
    float best = 0.0f;
    for (const SampleRecord& r : frame->second) {
      const cv::Point rc = centreOf(r.plateRect);
      const double d = std::hypot(static_cast<double>(rc.x - c.x), static_cast<double>(rc.y - c.y));
      // A record with exactly the same centre adds nothing, just like one beyond the radius.
      if (d == 0.0 || d > limit) continue;
      if (std::find(ownTracks.begin(), ownTracks.end(), r.trackId) != ownTracks.end()) continue;
      best = std::max(best, r.score);
    }
    // A stored frame without a match still takes a place with score 0, while a frame missing from
    // samples_ takes none.
    if (k < 0) before.push_front(best);
    if (k > 0) after.push_back(best);
  }
  // Near the start or end of the frame list one side runs short, and the fuller side lends its
  // nearest entries until both have two or it has no more than two left. At the first frame 0 and
  // 6 become 2 and 4, so all six count, where the cap of five below would have dropped the
  // farthest.
  for (;;) {
    if (before.size() >= 2 && after.size() >= 2) break;
    if (before.size() < 2 && after.size() > 2) {
      before.push_front(after.front());
      after.pop_front();
    } else if (before.size() > 2 && after.size() < 2) {
      after.push_front(before.front());
      before.pop_front();
    } else {
      break;
    }
  }
  float sum = 0.0f;
  for (std::size_t i = 0; i < 5; ++i) {
    if (i < before.size()) sum += before[i];
    if (i < after.size()) sum += after[i];
  }
  return sum;
}

// Collects the tracks seen within two frames of the label and tests whether one of them, moved to
// this label, covers more than a fifth of the rectangle. The share is of the rectangle's own area:
// 100x20 needs over 400 shared pixels.
bool DatasetSampleSaver::isOnTrackPath(std::uint64_t label, const cv::Rect& rect) const {
  const std::ptrdiff_t p = labelPosition(label);
  if (p < 0) return false;
  const std::int64_t area = static_cast<std::int64_t>(rect.width) * rect.height;
  // The area is the divisor below.
  if (area <= 0) return false;
  std::set<std::int32_t> ids;
  const auto frameCount = static_cast<std::ptrdiff_t>(frameLabels_.size());
  for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(0, p - 2); i <= p + 2 && i < frameCount; ++i) {
    const auto frame = samples_.find(frameLabels_[static_cast<std::size_t>(i)]);
    if (frame == samples_.end()) continue;
    for (const SampleRecord& r : frame->second) {
      if (r.trackId >= 0) ids.insert(r.trackId);
    }
  }
  for (std::int32_t id : ids) {
    const auto track = std::find_if(recentTracks_.begin(), recentTracks_.end(),
                                    [id](const TrackResult& t) { return t.trackId() == id; });
    // A record can name a track that recentTracks_ does not hold; it cannot be placed and is
    // passed over.
    if (track == recentTracks_.end()) continue;
    const cv::Rect path = interpolateTrackRect(*track, label);
    const double overlap =
        static_cast<double>(static_cast<float>(intersectionArea(rect, path)) / static_cast<float>(area));
    if (overlap > 0.2) return true;
  }
  return false;
}

// Estimates where a track's plate is at a label from two of its readings, taken in the order
// plates() gives them. Readings at the label itself are left out, so the estimate rests on their
// neighbours. An empty rectangle, which overlaps nothing, means no estimate.
cv::Rect DatasetSampleSaver::interpolateTrackRect(const TrackResult& track, std::uint64_t label) {
  std::vector<const PlateResult*> earlier;
  std::vector<const PlateResult*> later;
  for (const PlateResult& reading : track.plates()) {
    if (reading.frameLabel() < label) {
      earlier.push_back(&reading);
      if (earlier.size() > 2) earlier.erase(earlier.begin());
    } else if (reading.frameLabel() > label) {
      later.push_back(&reading);
      if (later.size() == 2) break;
    }
  }
  const PlateResult* a = nullptr;
  const PlateResult* b = nullptr;
  if (!earlier.empty() && !later.empty()) {
    a = earlier.back();
    b = later.front();
  } else if (earlier.size() == 2) {
    a = earlier[0];
    b = earlier[1];
  } else if (later.size() == 2) {
    // Both readings lie after the label, so the line is drawn backwards from the farther one. For
    // label 10 and readings at 12 and 14, t is (10 - 14) / (12 - 14) = 2, one step beyond the
    // nearer reading.
    a = later[1];
    b = later[0];
  } else {
    return cv::Rect();
  }
  const cv::Point ca = readingCentre(*a);
  const cv::Point cb = readingCentre(*b);
  // A centre at the origin is taken as a reading without a position.
  if (ca == cv::Point() || cb == cv::Point()) return cv::Rect();
  // Two readings of one label give no direction.
  if (a->frameLabel() == b->frameLabel()) return cv::Rect();
  // The labels are unsigned, so a negative difference wraps; the signed cast restores it before
  // the division.
  const float t = static_cast<float>(static_cast<std::int64_t>(label - a->frameLabel())) /
                  static_cast<float>(static_cast<std::int64_t>(b->frameLabel() - a->frameLabel()));
  const int cx = movedCoordinate(ca.x, cb.x, t);
  const int cy = movedCoordinate(ca.y, cb.y, t);
  const int w = (a->rect().width + b->rect().width) / 2;
  const int h = (a->rect().height + b->rect().height) / 2;
  return cv::Rect(cx - w / 2, cy - h / 2, w, h);
}

// Signed, so that callers can step to positions before the first frame and test for them; -1 means
// the label is not listed.
std::ptrdiff_t DatasetSampleSaver::labelPosition(std::uint64_t label) const {
  const auto found = std::find(frameLabels_.begin(), frameLabels_.end(), label);
  return found == frameLabels_.end() ? -1 : found - frameLabels_.begin();
}

}  // namespace ZorvanNumbers
