/*
 * Finds the cheapest pairing of rows and columns by changing a copy of the costs until enough
 * zeros can be starred, no two of them in one row or column. solve turns the matrix into a
 * column-major float array for assignOptimal, which runs a Munkres object and reads the pairs off
 * its stars. The steps of run share the stars, primes and cover flags, so their order matters:
 * reduce and star once, then prime, adjust and augment until minDim columns are covered.
 */
#include "vehicles/assignment_solver.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ZorvanNumbers {
namespace {

// For floats this bound is close to exact equality. That is enough, because the zeros the search
// depends on come from subtracting a value from itself, which gives exactly 0.
constexpr double kZero = 2.220446e-16;

bool isZero(float value) { return std::fabs(value) < kZero; }

// The working state of one solve; all arrays column-major.
struct Munkres {
  int rows;
  int cols;
  int minDim;
  std::vector<float> matrix;
  std::vector<char> coveredColumns;
  std::vector<char> coveredRows;
  std::vector<char> starred;
  std::vector<char> primed;
  std::vector<char> newStarred;

  Munkres(const float* cost, int rows_, int cols_)
      : rows(rows_),
        cols(cols_),
        minDim(rows_ <= cols_ ? rows_ : cols_),
        matrix(cost, cost + static_cast<std::size_t>(rows_) * cols_),
        coveredColumns(cols_, 0),
        coveredRows(rows_, 0),
        starred(static_cast<std::size_t>(rows_) * cols_, 0),
        primed(static_cast<std::size_t>(rows_) * cols_, 0),
        newStarred(static_cast<std::size_t>(rows_) * cols_, 0) {}

  std::size_t at(int r, int c) const { return static_cast<std::size_t>(r) + static_cast<std::size_t>(rows) * c; }

  // Subtracting a constant from a line that is paired in every full assignment shifts all totals
  // alike, so the best assignment stays the best. This holds only for lines of the smaller side;
  // on the longer side some lines stay unpaired, and the shift would depend on which.
  void reduceAndStar() {
    if (rows <= cols) {
      for (int r = 0; r < rows; ++r) {
        float minimum = matrix[at(r, 0)];
        for (int c = 1; c < cols; ++c) minimum = std::min(minimum, matrix[at(r, c)]);
        for (int c = 0; c < cols; ++c) matrix[at(r, c)] -= minimum;
      }
      for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
          if (isZero(matrix[at(r, c)]) && !coveredColumns[c]) {
            starred[at(r, c)] = 1;
            coveredColumns[c] = 1;
            break;
          }
        }
      }
    } else {
      for (int c = 0; c < cols; ++c) {
        float minimum = matrix[at(0, c)];
        for (int r = 1; r < rows; ++r) minimum = std::min(minimum, matrix[at(r, c)]);
        for (int r = 0; r < rows; ++r) matrix[at(r, c)] -= minimum;
      }
      for (int c = 0; c < cols; ++c) {
        for (int r = 0; r < rows; ++r) {
          if (isZero(matrix[at(r, c)]) && !coveredRows[r]) {
            starred[at(r, c)] = 1;
            coveredColumns[c] = 1;
            coveredRows[r] = 1;
            break;
          }
        }
      }
      // The row flags only marked rows already taken while starring. The search must start with
      // all rows uncovered, while the column flags stay because done counts them.
      std::fill(coveredRows.begin(), coveredRows.end(), 0);
    }
  }

  // Covers again the columns that primeZeros opened. No flag needs clearing, since a column that
  // has a star still has one after augment.
  void coverStarredColumns() {
    for (int c = 0; c < cols; ++c) {
      for (int r = 0; r < rows; ++r) {
        if (starred[at(r, c)]) {
          coveredColumns[c] = 1;
          break;
        }
      }
    }
  }

  bool done() const {
    int covered = 0;
    for (int c = 0; c < cols; ++c) covered += coveredColumns[c] ? 1 : 0;
    return covered == minDim;
  }

  // Step 3: primes uncovered zeros; returns true with (row, col) of a prime without a star in its row.
  bool primeZeros(int& zeroRow, int& zeroCol) {
    // Sweeps repeat until one changes nothing, because opening a star's column can expose zeros in
    // a column the sweep has already passed.
    for (;;) {
      bool changed = false;
      for (int c = 0; c < cols; ++c) {
        if (coveredColumns[c]) continue;
        for (int r = 0; r < rows; ++r) {
          if (coveredRows[r] || !isZero(matrix[at(r, c)])) continue;
          primed[at(r, c)] = 1;
          int starCol = -1;
          for (int k = 0; k < cols; ++k) {
            if (starred[at(r, k)]) {
              starCol = k;
              break;
            }
          }
          if (starCol < 0) {
            zeroRow = r;
            zeroCol = c;
            return true;
          }
          // Moving the cover from the star's column to this row keeps the star covered and allows
          // one prime per row at most, which augment relies on.
          coveredRows[r] = 1;
          coveredColumns[starCol] = 0;
          changed = true;
          break;
        }
      }
      if (!changed) return false;
    }
  }

  int starredRowInColumn(int c) const {
    for (int r = 0; r < rows; ++r) {
      if (starred[at(r, c)]) return r;
    }
    return -1;
  }

  // Step 4: the augmenting path from the primed zero.
  void augment(int row, int col) {
    // The path is flipped in a copy so that starredRowInColumn still sees the old stars; otherwise
    // it could find the star just set in the same column.
    newStarred = starred;
    newStarred[at(row, col)] = 1;
    int starRow = starredRowInColumn(col);
    // Each old star on the path gives way to the prime in its row, until a column without a star
    // is reached. The result is one star more than before.
    while (starRow >= 0) {
      newStarred[at(starRow, col)] = 0;
      int primeCol = 0;
      for (int c = 0; c < cols; ++c) {
        if (primed[at(starRow, c)]) {
          primeCol = c;
          break;
        }
      }
      newStarred[at(starRow, primeCol)] = 1;
      col = primeCol;
      starRow = starredRowInColumn(col);
    }
    starred = newStarred;
    std::fill(primed.begin(), primed.end(), 0);
    std::fill(coveredRows.begin(), coveredRows.end(), 0);
  }

  // Step 5.
  void adjust() {
    // Takes the smallest uncovered value h off the uncovered elements and adds it to those covered
    // twice; elements covered once get +h and -h or neither. Stars are covered once and so remain
    // zeros, and at least one new uncovered zero appears.
    float h = std::numeric_limits<float>::infinity();
    for (int r = 0; r < rows; ++r) {
      if (coveredRows[r]) continue;
      for (int c = 0; c < cols; ++c) {
        if (!coveredColumns[c] && matrix[at(r, c)] < h) h = matrix[at(r, c)];
      }
    }
    for (int r = 0; r < rows; ++r) {
      if (!coveredRows[r]) continue;
      for (int c = 0; c < cols; ++c) matrix[at(r, c)] += h;
    }
    for (int c = 0; c < cols; ++c) {
      if (coveredColumns[c]) continue;
      for (int r = 0; r < rows; ++r) matrix[at(r, c)] -= h;
    }
  }

  // Example with rows (1, 2) and (2, 4): reduction gives (0, 1) and (0, 2) with one star at (0,
  // 0). adjust with h = 1 makes (0, 1) zero, priming then ends at (1, 0), and augment moves the
  // stars to (0, 1) and (1, 0): total 4 instead of 5.
  void run() {
    reduceAndStar();
    bool coverStars = false;  // the search starts at the count of covered columns
    for (;;) {
      if (coverStars) coverStarredColumns();
      if (done()) return;
      int row = 0;
      int col = 0;
      while (!primeZeros(row, col)) adjust();
      augment(row, col);
      coverStars = true;
    }
  }
};

}  // namespace

float AssignmentSolver::solve(const cv::Mat& cost, std::vector<int>& assignment) const {
  if (cost.rows * cost.cols == 0) return 0.0f;
  assignment.resize(static_cast<std::size_t>(cost.rows), -1);
  cv::Mat columnMajor;
  // The rows of the transpose are the columns of cost, so its row-major memory is the layout
  // assignOptimal expects: in a 2 x 3 matrix, element (1, 2) lands at 1 + 2 * 2 = 5. The data must
  // be continuous because that index ignores any row padding.
  cv::Mat transposed = cost.t();
  transposed.convertTo(columnMajor, CV_32F);
  if (!columnMajor.isContinuous()) columnMajor = columnMajor.clone();
  float total = 0.0f;
  assignOptimal(assignment.data(), &total, columnMajor.ptr<float>(), cost.rows, cost.cols);
  return total;
}

void AssignmentSolver::assignOptimal(int* assignment, float* totalCost, const float* cost, int rows, int cols) const {
  *totalCost = 0.0f;
  for (int r = 0; r < rows; ++r) assignment[r] = -1;
  Munkres work(cost, rows, cols);
  work.run();
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      if (work.starred[work.at(r, c)]) {
        assignment[r] = c;
        break;
      }
    }
  }
  // The total is summed from the caller's costs, since work.matrix holds reduced values by now.
  for (int r = 0; r < rows; ++r) {
    if (assignment[r] >= 0)
      *totalCost += cost[static_cast<std::size_t>(r) + static_cast<std::size_t>(rows) * assignment[r]];
  }
}

}  // namespace ZorvanNumbers
