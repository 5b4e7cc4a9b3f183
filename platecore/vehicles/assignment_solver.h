#pragma once

// Rectangular linear assignment by Munkres' method (starred and primed zeros, covered rows and
// columns): min(rows, cols) pairs, at most one per row and per column, of least total cost. Costs must
// be finite; the caller keeps NaN and infinities out.

#include <opencv2/core.hpp>

#include <vector>

namespace ZorvanNumbers {

class AssignmentSolver {
 public:
  // `assignment` gets one entry per row: the row's column, or -1. Returns the total of the input costs
  // over the assigned rows. A matrix without elements returns 0 and leaves `assignment` as it was.
  float solve(const cv::Mat& cost, std::vector<int>& assignment) const;

  // The core on a column-major float array (element (r, c) at r + rows * c).
  void assignOptimal(int* assignment, float* totalCost, const float* costColumnMajor, int rows, int cols) const;
};

}  // namespace ZorvanNumbers
