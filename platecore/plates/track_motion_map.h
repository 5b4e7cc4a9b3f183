#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace ZorvanNumbers {

class PlateTrack;

// A coarse grid over the frame (40 columns) that learns from finished tracks
// how plates usually move near each cell, and predicts where a plate last seen
// at a position may be now.
class TrackMotionMap {
 public:
  // Builds the grid once for the frame size; nothing for an empty size or
  // when already built.
  void init(const cv::Size& frameSize);
  // Empties every cell and keeps the frame size.
  void reset();

  // The rotated rectangle (four corners) where a plate last seen at `position`
  // `missedFrames` frames ago is expected; empty while the cell has learned
  // fewer than 30 displacements (no restriction).
  std::vector<cv::Point2f> searchArea(const cv::Point& position, int missedFrames) const;

  // Adds the per-frame displacements of a finished track to the cells near its
  // path, unless the path is shorter than three observations or turns sharply.
  void learn(const PlateTrack& track);

  bool initialised() const { return initialised_; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // Displacements learned by the cell at (row, column), oldest first.
  const std::vector<cv::Point>& cell(int row, int column) const { return cells_[row][column]; }

 private:
  // The cell of a frame position, clamped to the grid.
  const std::vector<cv::Point>* cellAt(const cv::Point& position) const;

  std::vector<std::vector<std::vector<cv::Point>>> cells_;
  int width_ = 0;
  int height_ = 0;
  int columns_ = 0;
  int rows_ = 0;
  bool initialised_ = false;
};

}  // namespace ZorvanNumbers
