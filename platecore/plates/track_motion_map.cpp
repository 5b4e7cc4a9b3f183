/*
 * Learns how plates move across the picture and turns that into a search area for a track's next
 * plate. A finished track passes through learn, which stores its displacements in the grid cells
 * around each step of its path; searchArea later reads the single cell under the last known
 * position and encloses the positions those displacements lead to. Both depend on the grid that
 * init builds, and until then learn stores nothing and searchArea returns no restriction.
 */
#include "plates/track_motion_map.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "plates/plate_track.h"

namespace ZorvanNumbers {

namespace {

constexpr int kColumns = 40;
constexpr size_t kMaxPerCell = 100;
constexpr size_t kMinForArea = 30;
constexpr float kMaxTurn = 0.5f;
constexpr double kLearnRadius = 2.0;

}  // namespace

void TrackMotionMap::init(const cv::Size& frameSize) {
  if (initialised_ || frameSize.width <= 0 || frameSize.height <= 0) return;
  initialised_ = true;
  width_ = frameSize.width;
  height_ = frameSize.height;
  columns_ = kColumns;
  // Keeps the cells roughly square: a 1920 x 1080 frame gives 40 / 1920 * 1080 = 22.5, cut to 22
  // rows. A frame more than 40 times wider than high gets no rows, which cellAt answers with null.
  rows_ = static_cast<int>(static_cast<float>(kColumns) / static_cast<float>(width_) * static_cast<float>(height_));
  cells_.assign(rows_, std::vector<std::vector<cv::Point>>(columns_));
}

void TrackMotionMap::reset() {
  // The flag must drop first, or init would return early and leave the grid without cells. If no
  // frame size was ever set, init refuses the zero size and the map stays open for a later one.
  initialised_ = false;
  cells_.clear();
  init(cv::Size(width_, height_));
}

const std::vector<cv::Point>* TrackMotionMap::cellAt(const cv::Point& position) const {
  if (rows_ <= 0 || columns_ <= 0 || cells_.empty()) return nullptr;
  const long long row = static_cast<long long>(rows_) * position.y / height_;
  const long long column = static_cast<long long>(columns_) * position.x / width_;
  const int r = static_cast<int>(std::clamp<long long>(row, 0, rows_ - 1));
  const int c = static_cast<int>(std::clamp<long long>(column, 0, columns_ - 1));
  return &cells_[r][c];
}

std::vector<cv::Point2f> TrackMotionMap::searchArea(const cv::Point& position, int missedFrames) const {
  const std::vector<cv::Point>* cell = cellAt(position);
  if (cell == nullptr || cell->size() < kMinForArea) return {};

  std::vector<cv::Point> points;
  points.reserve(cell->size() + 1);
  for (const cv::Point& d : *cell) points.push_back(d + position);
  // Including the position itself keeps a plate that has stopped inside the area.
  points.push_back(position);

  cv::RotatedRect area = cv::minAreaRect(points);
  // The area widens with the time unseen: 1 missed frame scales it by 1.5, 3 by 2.5. The margins
  // added before scaling both derive from the frame width (96 and 192 for 1920), so identical
  // displacements still give a rectangle with a real extent.
  const double growth = missedFrames * 0.5 + 1.0;
  area.size.width = static_cast<float>((width_ / 20 + area.size.width) * growth);
  area.size.height = static_cast<float>((width_ / 10 + area.size.height) * growth);

  std::vector<cv::Point2f> corners(4);
  area.points(corners.data());
  return corners;
}

void TrackMotionMap::learn(const PlateTrack& track) {
  const std::vector<PlateCandidate>& observations = track.candidates();
  const size_t n = observations.size();
  if (n < 3 || cells_.empty()) return;

  std::vector<cv::Point2f> centres;
  centres.reserve(n);
  for (const PlateCandidate& c : observations) centres.push_back(c.cornersCenter());

  for (size_t i = 2; i < n; ++i) {
    const cv::Point2f a = centres[i - 1] - centres[i - 2];
    const cv::Point2f b = centres[i] - centres[i - 1];
    // Signed angle between two successive steps, from their cross and dot products. One turn
    // beyond 0.5 rad, about 29 degrees, discards the whole track before anything is stored; a step
    // of zero length counts as no turn.
    const float turn = atan2f(a.x * b.y - a.y * b.x, a.x * b.x + a.y * b.y);
    if (std::fabs(turn) > kMaxTurn) return;
  }

  for (size_t i = 1; i < n; ++i) {
    const double frames = observations[i - 1].missedFrames + 1.0;
    const double dx = (static_cast<double>(centres[i].x) - centres[i - 1].x) / frames;
    const double dy = (static_cast<double>(centres[i].y) - centres[i - 1].y) / frames;
    if (!std::isfinite(dx) || !std::isfinite(dy)) continue;
    const cv::Point displacement(static_cast<int>(std::nearbyint(dx)), static_cast<int>(std::nearbyint(dy)));

    const float u = static_cast<float>(columns_) * centres[i - 1].x / static_cast<float>(width_);
    const float v = static_cast<float>(rows_) * centres[i - 1].y / static_cast<float>(height_);
    if (!std::isfinite(u) || !std::isfinite(v)) continue;
    // Only cells within the learning radius can be reached.
    const double qLow = std::max(0.0, std::floor(u - kLearnRadius));
    const double qHigh = std::min(columns_ - 1.0, std::ceil(u + kLearnRadius));
    const double rLow = std::max(0.0, std::floor(v - kLearnRadius));
    const double rHigh = std::min(rows_ - 1.0, std::ceil(v + kLearnRadius));
    if (qLow > qHigh || rLow > rHigh) continue;
    const int qFirst = static_cast<int>(qLow), qLast = static_cast<int>(qHigh);
    const int rFirst = static_cast<int>(rLow), rLast = static_cast<int>(rHigh);
    for (int r = rFirst; r <= rLast; ++r) {
      for (int q = qFirst; q <= qLast; ++q) {
        const double du = static_cast<double>(u) - q;
        const double dv = static_cast<double>(v) - r;
        // Distance is measured in cells to the integer index: for u = 10.5 the loop visits columns
        // 8 to 13, and on the plate's own row only 9 to 12 can pass.
        if (std::sqrt(du * du + dv * dv) >= kLearnRadius) continue;
        std::vector<cv::Point>& cell = cells_[r][q];
        cell.push_back(displacement);
        // Dropping the oldest entry lets the cell follow changes in traffic and bounds its memory.
        if (cell.size() > kMaxPerCell) cell.erase(cell.begin());
      }
    }
  }
}

}  // namespace ZorvanNumbers
