/*
 * Keeps the motion state, box histories and life cycle of one followed vehicle. Each frame is
 * predicted first, which appends a state entry, and may then be corrected with a measured box,
 * which replaces that entry. When a detection matches, consolidate fills the output boxes up to
 * the newest measured one. Each detection pass ends in markHit or markMissed, which record the
 * result and then apply the status rules, reading the hit record and the histories. Long hit
 * records and state histories are shortened in a way that leaves those rules their answers.
 */
#include "vehicles/vehicle_track_state.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

namespace ZorvanNumbers {
namespace {

// Passes of hitRecord kept one by one: more than any rule counts back from the newest.
constexpr std::size_t kKeptHitPasses = 8;
// Folding at 64 and keeping 8 means that the record is trimmed once in 56 passes rather than on
// each one.
constexpr std::size_t kHitRecordFoldAt = 64;
// State entries kept from the newest, and the smallest history that is looked over for dropping.
constexpr std::size_t kKeptNewestStates = 8;
constexpr std::size_t kStateCompactionMin = 64;

// The filter measures centre, width and width over height, so the height must not be zero. The box
// (10, 20, 100, 50) becomes (60, 45, 100, 2), which stateBox turns back into the same box.
BoxMeasurement measurementOf(const cv::Rect2f& box) {
  return BoxMeasurement(box.x + box.width * 0.5f, box.y + box.height * 0.5f, box.width, box.width / box.height);
}

// The box equals its intersection with the inset rectangle (5, 5, W - 10, H - 10).
bool insideInset(const cv::Rect2f& box, const cv::Size& frame) {
  const float insetW = static_cast<float>(frame.width - 10);
  const float insetH = static_cast<float>(frame.height - 10);
  const float x = std::max(box.x, 5.0f);
  const float y = std::max(box.y, 5.0f);
  float w = std::min(box.x + box.width, 5.0f + insetW) - x;
  float h = std::min(box.y + box.height, 5.0f + insetH) - y;
  cv::Rect2f cut(x, y, w, h);
  // A box wholly outside the inset compares unequal to this zero box, while a box that is itself
  // all zeros counts as inside.
  if (w <= 0 || h <= 0) cut = cv::Rect2f(0, 0, 0, 0);
  return cut == box;
}

}  // namespace

// Two 100x100 boxes shifted by 50 both ways share 2500 pixels of an enclosing 150x150, which gives
// 0.11; the area of the union would give 0.14.
float enclosingOverlap(const cv::Rect& a, const cv::Rect& b) {
  const cv::Rect intersection = a & b;
  const cv::Rect enclosing = a | b;
  return static_cast<float>(intersection.width * intersection.height) /
         static_cast<float>(enclosing.width * enclosing.height);
}

cv::Point2f boxCentre(const cv::Rect2f& box) {
  return cv::Point2f(box.x + box.width * 0.5f,
                     static_cast<float>(static_cast<double>(box.y) + static_cast<double>(box.height) * 0.5));
}

// The detection that starts the track counts as its first hit, and each history gets one entry.
// The later front() and back() calls and the index sizeO - 1 in consolidate rely on these never
// being empty.
VehicleTrackState::VehicleTrackState(std::int32_t id_, const BoxKalmanState& state, std::uint64_t frameLabel,
                                     const cv::Size& frameSize_, std::string label_)
    : id(id_),
      label(std::move(label_)),
      kalmanState(state),
      frameSize(frameSize_),
      stateCompactionAt(kStateCompactionMin) {
  const cv::Rect2f box = stateBox();
  relativeBox = cv::Rect2f(box.x - kalmanState.mean(0), box.y - kalmanState.mean(1), box.width, box.height);
  hitRecord.push_back(true);
  stateHistory.push_back({box, frameLabel});
  measuredHistory.push_back({box, frameLabel});
  outputHistory.push_back({box, frameLabel});
}

// Must come before correct for the same frame, since correct overwrites the newest state entry
// instead of adding one.
void VehicleTrackState::predict(BoxKalmanFilter& filter, std::uint64_t frameLabel, std::int32_t steps) {
  kalmanState = filter.predict(kalmanState, steps);
  stateHistory.push_back({stateBox(), frameLabel});
  if (stateHistory.size() >= stateCompactionAt) compactStateHistory();
}

void VehicleTrackState::compactStateHistory() {
  std::unordered_set<std::uint64_t> boxed;
  for (const TimedBox& entry : measuredHistory) boxed.insert(entry.frameLabel);
  for (const TimedBox& entry : outputHistory) boxed.insert(entry.frameLabel);
  const std::size_t newest = stateHistory.size() - std::min(stateHistory.size(), kKeptNewestStates);
  // An entry is loose when it is neither the first nor among the newest eight and its frame has no
  // measured or output box.
  auto loose = [&](std::size_t i) { return i > 0 && i < newest && boxed.count(stateHistory[i].frameLabel) == 0; };
  // The border rule looks for the newest entry outside the inset; older loose ones outside it are never reached.
  std::size_t outside = 0;
  for (std::size_t i = newest; i-- > 1;) {
    if (loose(i) && !insideInset(stateHistory[i].box, frameSize)) {
      outside = i;
      break;
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < stateHistory.size(); ++i) {
    // Compacts in place: kept never passes i, so no entry is overwritten before it has been read.
    // An outside of 0 means none was found, and entry 0 stays anyway.
    if (!loose(i) || i == outside) stateHistory[kept++] = stateHistory[i];
  }
  stateHistory.resize(kept);
  // With 50 entries kept the next look comes at 100, with 20 kept at 64, so the cost per added
  // entry stays small even when little can be dropped.
  stateCompactionAt = std::max(kStateCompactionMin, 2 * kept);
}

void VehicleTrackState::correct(const BoxKalmanFilter& filter, const cv::Rect2f& measured, std::uint64_t frameLabel) {
  kalmanState = filter.update(kalmanState, measurementOf(measured));
  stateHistory.back() = {stateBox(), frameLabel};
  measuredHistory.push_back({measured, frameLabel});
}

cv::Rect2f VehicleTrackState::stateBox() const {
  const float w = kalmanState.mean(2);
  const float h = w / kalmanState.mean(3);
  return cv::Rect2f(kalmanState.mean(0) - w * 0.5f, kalmanState.mean(1) - h * 0.5f, w, h);
}

cv::Rect2f VehicleTrackState::measuredBox() const {
  return cv::Rect2f(kalmanState.mean(0) + relativeBox.x, kalmanState.mean(1) + relativeBox.y, relativeBox.width,
                    relativeBox.height);
}

// Template pixels divided by scale give frame pixels: an 80x40 template at scale 0.5 covers
// 160x80. templateOffset shifts its centre from the filter's position.
cv::Rect2f VehicleTrackState::templateBox(float scale) const {
  const float w = static_cast<float>(templateImage.cols) / scale;
  const float h = static_cast<float>(templateImage.rows) / scale;
  return cv::Rect2f(kalmanState.mean(0) + templateOffset.x - w * 0.5f,
                    kalmanState.mean(1) + templateOffset.y - h * 0.5f, w, h);
}

float VehicleTrackState::positionVariance() const { return kalmanState.covariance(0, 0); }

std::vector<TimedBox> VehicleTrackState::outputBoxes() const {
  std::vector<TimedBox> boxes = outputHistory;
  // The two histories are paired by index, so the measured entries past the end of outputHistory
  // are those not yet consolidated.
  for (std::size_t i = outputHistory.size(); i < measuredHistory.size(); ++i) {
    const cv::Point2f c = boxCentre(measuredHistory[i].box);
    boxes.push_back({cv::Rect2f(c.x + relativeBox.x, c.y + relativeBox.y, relativeBox.width, relativeBox.height),
                     measuredHistory[i].frameLabel});
  }
  return boxes;
}

bool VehicleTrackState::lastHit() const { return hitRecord.back(); }

bool VehicleTrackState::isFinished() const { return status == Dropped || status == Finished; }

// Stores the box relative to the filter's present centre, so that measuredBox moves along with
// later predictions. The state must already stand at the box's frame, or the motion in between
// ends up in the offset.
void VehicleTrackState::setMeasuredBox(const cv::Rect2f& box) {
  relativeBox = cv::Rect2f(box.x - kalmanState.mean(0), box.y - kalmanState.mean(1), box.width, box.height);
}

void VehicleTrackState::borderCorrectedExtents(const cv::Rect& r1, cv::Point2f p1, const cv::Rect& r2, cv::Point2f p2,
                                               cv::Size frame, float extents[8]) {
  float e1[4] = {p1.x - static_cast<float>(r1.x), p1.y - static_cast<float>(r1.y),
                 static_cast<float>(r1.x + r1.width) - p1.x, static_cast<float>(r1.y + r1.height) - p1.y};
  float e2[4] = {p2.x - static_cast<float>(r2.x), p2.y - static_cast<float>(r2.y),
                 static_cast<float>(r2.x + r2.width) - p2.x, static_cast<float>(r2.y + r2.height) - p2.y};
  // One hundredth of the frame width serves as the margin for all four sides, 19.2 pixels at a
  // width of 1920.
  const float margin = static_cast<float>(frame.width) / 100.0f;
  auto touches = [&](const cv::Rect& r, int side) {
    switch (side) {
      case 0:
        return margin > static_cast<float>(r.x);
      case 1:
        return margin > static_cast<float>(r.y);
      case 2:
        return margin > static_cast<float>(frame.width - r.width - r.x);
      default:
        return margin > static_cast<float>(frame.height - r.height - r.y);
    }
  };
  // A side at the border shows only part of the vehicle, so it takes the other box's extent when
  // that is larger. If r1 starts at x = 0 with 40 pixels left of p1 and r2 has 90 left of p2, r1's
  // left extent becomes 90. The second test already sees the corrected e1.
  for (int side = 0; side < 4; ++side) {
    if (touches(r1, side) && e2[side] > e1[side]) e1[side] = e2[side];
    if (touches(r2, side) && !(e2[side] > e1[side])) e2[side] = e1[side];
  }
  for (int i = 0; i < 4; ++i) {
    extents[i] = e2[i];
    extents[4 + i] = e1[i];
  }
}

// Expects the detection to belong to the frame of the newest measured box, whose centre is its
// reference point. The measured centres give the path, and the interpolated extents give the size
// around it.
void VehicleTrackState::consolidate(const cv::Rect& detection, const cv::Size& frame) {
  const std::size_t sizeM = measuredHistory.size();
  const std::size_t sizeO = outputHistory.size();
  if (sizeO >= sizeM) {
    outputHistory.push_back({cv::Rect2f(detection), measuredHistory.back().frameLabel});
    return;
  }
  // The measured box paired with the last output box, so that r1's extents are taken about the
  // centre of its own frame.
  const cv::Point2f pA = boxCentre(measuredHistory[sizeO - 1].box);
  const cv::Point2f pB = boxCentre(measuredHistory.back().box);
  const cv::Rect r1(outputHistory.back().box);
  float e[8];
  borderCorrectedExtents(r1, pA, detection, pB, frame, e);
  const float L2 = e[0], T2 = e[1], R2 = e[2], B2 = e[3], L1 = e[4], T1 = e[5], R1 = e[6], B1 = e[7];
  const std::size_t count = sizeM - sizeO;
  for (std::size_t k = 1; k <= count; ++k) {
    const std::size_t i = sizeO + k - 1;
    // With 10 measured and 6 output boxes, count is 4 and t runs 0.25, 0.5, 0.75, 1 for indices 6
    // to 9. A left extent going from 40 to 60 becomes 45, 50, 55, 60, so the newest box gets the
    // detection's extents.
    const float t = static_cast<float>(k) / static_cast<float>(count);
    const float l = L1 + (L2 - L1) * t;
    const float top = T1 + (T2 - T1) * t;
    const float r = R1 + (R2 - R1) * t;
    const float b = B1 + (B2 - B1) * t;
    const cv::Point2f c = boxCentre(measuredHistory[i].box);
    const float x = c.x - l;
    const float y = c.y - top;
    const float cx = std::max(x, 0.0f);
    const float cy = std::max(y, 0.0f);
    // The width is taken from the clipped left edge, so a box at x = -10 that is 100 wide becomes
    // 90 wide at 0 and its right edge stays put.
    const float w = std::min(static_cast<float>(frame.width), x + (l + r)) - cx;
    const float h = std::min(static_cast<float>(frame.height), y + (top + b)) - cy;
    cv::Rect2f box(cx, cy, w, h);
    // A box outside the frame is still appended, as zeros, to keep the histories paired by index.
    if (w <= 0 || h <= 0) box = cv::Rect2f(0, 0, 0, 0);
    outputHistory.push_back({box, measuredHistory[i].frameLabel});
  }
}

void VehicleTrackState::markHit() {
  hitRecord.push_back(true);
  foldHitRecord();
  updateStatus();
  checkEnded();
}

// checkEnded runs last, so its verdict replaces the one from updateStatus. Its rules all need at
// least one trailing miss and therefore do nothing after a hit.
void VehicleTrackState::markMissed() {
  hitRecord.push_back(false);
  foldHitRecord();
  updateStatus();
  checkEnded();
}

void VehicleTrackState::foldHitRecord() {
  if (hitRecord.size() < kHitRecordFoldAt) return;
  // Of 64 passes the oldest 56 go into the counts. The eight left are enough for the rules, which
  // ask for at most four misses in a row.
  const auto folded = hitRecord.end() - static_cast<std::ptrdiff_t>(kKeptHitPasses);
  const auto hits = static_cast<std::size_t>(std::count(hitRecord.begin(), folded, true));
  foldedHits += hits;
  foldedMisses += static_cast<std::size_t>(folded - hitRecord.begin()) - hits;
  hitRecord.erase(hitRecord.begin(), folded);
}

void VehicleTrackState::finish() { status = Finished; }

// Only a Confirmed track is handed on for output; a Tentative one is dropped.
std::int32_t VehicleTrackState::close() {
  status = status == Confirmed ? Finished : Dropped;
  return status;
}

// At most the kept passes, which every rule's count stays below.
int VehicleTrackState::trailingMisses() const {
  int misses = 0;
  for (auto it = hitRecord.rbegin(); it != hitRecord.rend() && !*it; ++it) ++misses;
  return misses;
}

// Up to two misses in a row leave the status as it is. From the third, the whole record decides,
// folded passes included, and a tie drops the track: three hits and three misses give Dropped,
// four hits and three misses Finished.
std::int32_t VehicleTrackState::resolvedStatus() const {
  if (trailingMisses() <= 2) return status;
  const auto kept = static_cast<std::size_t>(std::count(hitRecord.begin(), hitRecord.end(), true));
  const std::size_t hits = foldedHits + kept;
  const std::size_t misses = foldedMisses + hitRecord.size() - kept;
  return misses < hits ? Finished : Dropped;
}

bool VehicleTrackState::isStraight() const {
  if (measuredHistory.size() < 3) return true;
  auto centre = [](const cv::Rect2f& b) { return cv::Point2f(b.x + b.width * 0.5f, b.y + b.height * 0.5f); };
  auto distance = [](cv::Point2f p, cv::Point2f q) {
    const double dx = static_cast<double>(q.x - p.x);
    const double dy = static_cast<double>(q.y - p.y);
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
  };
  for (std::size_t i = 2; i < measuredHistory.size(); ++i) {
    const cv::Point2f a = centre(measuredHistory[i - 2].box);
    const cv::Point2f b = centre(measuredHistory[i - 1].box);
    const cv::Point2f c = centre(measuredHistory[i].box);
    const float ab = distance(a, b);
    const float bc = distance(b, c);
    const float ac = distance(a, c);
    // Centres less than 3 pixels apart are skipped, as jitter would otherwise look like a bend.
    if (ab < 3.0f || bc < 3.0f || ac < 3.0f) continue;
    // Compares the way over the middle point with the direct one: x positions 0, 30, 10 on a line
    // give 50 against 10 * 1.5, so the path is not straight.
    if (static_cast<double>(bc + ab) > static_cast<double>(ac) * 1.5) return false;
  }
  return true;
}

void VehicleTrackState::updateStatus() {
  if (isFinished() || hitRecord.size() < 2) return;
  // Counts the boxes measured after the last plate frame; if no entry has that label, the whole
  // history counts.
  std::size_t sincePlate = measuredHistory.size();
  for (std::size_t k = measuredHistory.size(); k-- > 0;) {
    if (measuredHistory[k].frameLabel == lastPlateFrameLabel) {
      sincePlate = measuredHistory.size() - 1 - k;
      break;
    }
  }
  if (sincePlate > 5) {
    const cv::Point first(boxCentre(measuredHistory.front().box));
    const cv::Point newest(boxCentre(measuredHistory.back().box));
    // Image y grows downwards, so this holds for a vehicle that has moved down the frame, compared
    // in whole pixels. Any other is dropped here only if its path bends.
    if (newest.y - first.y > 0) {
      status = resolvedStatus();
    } else if (!isStraight()) {
      status = Dropped;
    }
  }
  // Only Tentative is promoted, so a track ended just above stays ended even though this pass was
  // a hit.
  if (hitRecord.back() && status == Tentative) status = Confirmed;
}

// The rules run in order and the first that returns wins, so a vehicle standing at the border is
// Finished before the rule for unmoved ones can drop it.
void VehicleTrackState::checkEnded() {
  const int misses = trailingMisses();
  const int W = frameSize.width;
  const int H = frameSize.height;
  const std::size_t n = measuredHistory.size();
  if (misses >= 1 && n >= 4 && W > 0) {
    const cv::Rect2f& newest = measuredHistory.back().box;
    // The newest box reaches the border zone and has hardly changed from the one two measurements
    // earlier.
    if (!insideInset(newest, frameSize) &&
        static_cast<double>(enclosingOverlap(cv::Rect(newest), cv::Rect(measuredHistory[n - 3].box))) > 0.95) {
      status = Finished;
      return;
    }
  }
  // After three misses, a track whose first and newest boxes still largely coincide has gone
  // nowhere and is not output.
  if (misses >= 3 && static_cast<double>(enclosingOverlap(cv::Rect(measuredHistory.front().box),
                                                          cv::Rect(measuredHistory.back().box))) > 0.6) {
    status = Dropped;
    return;
  }
  if (misses >= 2) {
    for (std::size_t j = stateHistory.size(); j-- > 0;) {
      if (insideInset(stateHistory[j].box, frameSize)) continue;
      const cv::Point p0(stateHistory.front().box.tl());
      const cv::Point pj(stateHistory[j].box.tl());
      const cv::Point pn(stateHistory.back().box.tl());
      // The dot product is negative when the way since the newest border contact runs against the
      // way to it. At height 1080 the limit is 180 squared, 32400: going 300 pixels left to the
      // border and 200 back gives -60000 and finishes the track.
      const int dot = (pj.x - p0.x) * (pn.x - pj.x) + (pj.y - p0.y) * (pn.y - pj.y);
      if (static_cast<double>(-static_cast<float>(dot)) > std::pow(static_cast<double>(H) / 6.0, 2.0)) {
        status = Finished;
        return;
      }
      // Only the newest entry outside the inset is tested, which is why compactStateHistory keeps
      // just that one of the loose ones.
      break;
    }
  }
  if (misses >= 4) status = Finished;
}

}  // namespace ZorvanNumbers
