/*
 * Checks AssignmentSolver, which gives rows distinct columns at the least total cost, returns that
 * total and fills a vector with one column per row. Hand-made matrices fix the exact answers,
 * including ties and rows left over, and random ones are compared with an exhaustive search. A row
 * without a column holds -1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "vehicles/assignment_solver.h"

using namespace ZorvanNumbers;

namespace {

// The Mat built over values.data() only borrows the memory, and values is destroyed on return, so
// the clone is what makes the result valid for the caller.
cv::Mat matrix(int rows, int cols, std::vector<float> values) {
  return cv::Mat(rows, cols, CV_32F, values.data()).clone();
}

// The least total over every way of giving min(rows, cols) rows distinct columns.
float bruteForce(const cv::Mat& cost) {
  const int rows = cost.rows;
  const int cols = cost.cols;
  // Pads the problem to a square: columns from cols upwards are imaginary and cost nothing. For 3
  // x 2, perm = {0, 2, 1} gives row 0 column 0, leaves row 1 out and gives row 2 column 1.
  const int n = std::max(rows, cols);
  std::vector<int> perm(static_cast<std::size_t>(n));
  // next_permutation visits every order only when it starts from the ascending one. With sides up
  // to 6 that is at most 720 orders.
  std::iota(perm.begin(), perm.end(), 0);
  float best = std::numeric_limits<float>::infinity();
  do {
    float total = 0;
    for (int r = 0; r < rows; ++r) {
      if (perm[static_cast<std::size_t>(r)] < cols) total += cost.at<float>(r, perm[static_cast<std::size_t>(r)]);
    }
    best = std::min(best, total);
  } while (std::next_permutation(perm.begin(), perm.end()));
  return best;
}

}  // namespace

TEST(AssignmentSolver, KnownMatrices) {
  struct Case {
    int rows;
    int cols;
    std::vector<float> cost;
    std::vector<int> assignment;
    float total;
  };
  // In the 3 x 3 case the columns {1, 0, 2} cost 1 + 2 + 2 = 5. In the 4 x 4 case {3, 0, 1, 2}
  // costs 15 + 10 + 16 + 8 = 49. Where all costs are equal, the expected vector also pins down how
  // ties are resolved.
  const Case cases[] = {
      {1, 1, {5}, {0}, 5},
      {2, 2, {1, 2, 2, 1}, {0, 1}, 2},
      {2, 2, {0, 0, 0, 0}, {0, 1}, 0},
      {3, 2, {1, 1, 1, 1, 1, 1}, {0, 1, -1}, 2},
      {2, 3, {1, 1, 1, 1, 1, 1}, {0, 1}, 2},
      {3, 3, {4, 1, 3, 2, 0, 5, 3, 2, 2}, {1, 0, 2}, 5},
      {4, 4, {10, 19, 8, 15, 10, 18, 7, 17, 13, 16, 9, 14, 12, 19, 8, 18}, {3, 0, 1, 2}, 49},
      {2, 2, {-1, 2, 3, -4}, {0, 1}, -5},
      {2, 3, {0.9f, 0.2f, 1.0f, 0.1f, 0.8f, 1.0f}, {1, 0}, 0.2f + 0.1f},
  };
  for (const Case& c : cases) {
    std::vector<int> assignment;
    const float total = AssignmentSolver().solve(matrix(c.rows, c.cols, c.cost), assignment);
    EXPECT_EQ(assignment, c.assignment) << c.rows << " x " << c.cols;
    EXPECT_EQ(total, c.total) << c.rows << " x " << c.cols;
  }
}

TEST(AssignmentSolver, EmptyMatrixLeavesTheVectorAlone) {
  // The old contents must survive an empty matrix, so a caller that reuses a vector cannot take
  // its size as the number of rows solved.
  std::vector<int> assignment = {7, 8};
  EXPECT_EQ(AssignmentSolver().solve(cv::Mat(0, 3, CV_32F), assignment), 0.0f);
  EXPECT_EQ(AssignmentSolver().solve(cv::Mat(3, 0, CV_32F), assignment), 0.0f);
  EXPECT_EQ(assignment, (std::vector<int>{7, 8}));
}

TEST(AssignmentSolver, OtherDepthsAreConverted) {
  std::vector<int> assignment;
  // These are doubles. The off-diagonal pair costs 1 + 1 = 2, against 6 on the diagonal.
  cv::Mat cost = (cv::Mat_<double>(2, 2) << 3, 1, 1, 3);
  EXPECT_EQ(AssignmentSolver().solve(cost, assignment), 2.0f);
  EXPECT_EQ(assignment, (std::vector<int>{1, 0}));
}

TEST(AssignmentSolver, MatchesBruteForceOnRandomMatrices) {
  std::mt19937 rng(20);
  std::uniform_int_distribution<int> size(1, 6);
  std::uniform_int_distribution<int> integer(0, 9);  // ties are common
  std::uniform_real_distribution<float> real(0.0f, 1.0f);
  for (int round = 0; round < 400; ++round) {
    const int rows = size(rng);
    const int cols = size(rng);
    cv::Mat cost(rows, cols, CV_32F);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        // Odd rounds use small integers, which often tie, and even rounds use fractions, where
        // rounding matters.
        cost.at<float>(r, c) = round % 2 ? static_cast<float>(integer(rng)) : real(rng);
      }
    }
    std::vector<int> assignment;
    const float total = AssignmentSolver().solve(cost, assignment);
    // Stops the test before the loop below would index past a vector that is too short.
    ASSERT_EQ(assignment.size(), static_cast<std::size_t>(rows));
    std::vector<int> used;
    float sum = 0;
    for (int r = 0; r < rows; ++r) {
      const int c = assignment[static_cast<std::size_t>(r)];
      if (c < 0) continue;
      ASSERT_LT(c, cols);
      used.push_back(c);
      sum += cost.at<float>(r, c);
    }
    std::sort(used.begin(), used.end());
    ASSERT_EQ(std::adjacent_find(used.begin(), used.end()), used.end()) << "a column assigned twice";
    ASSERT_EQ(used.size(), static_cast<std::size_t>(std::min(rows, cols)));
    EXPECT_NEAR(total, sum, 1e-5f);
    // Only totals are compared, not assignments, because with ties several assignments can be
    // equally cheap.
    EXPECT_NEAR(total, bruteForce(cost), 1e-4f) << "round " << round << "\n" << cost;
  }
}
