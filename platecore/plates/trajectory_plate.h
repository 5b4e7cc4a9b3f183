#pragma once

#include <array>
#include <opencv2/core.hpp>
#include <string>
#include <utility>
#include <vector>

namespace ZorvanNumbers {

class PlateCandidate;
class PlateTrack;

// The motion of a plate along its path, fitted over arc length from the
// observations whose text agrees with the track's consensus text ("good"
// observations). Valid with at least four good observations.
class TrajectoryPlate {
 public:
  TrajectoryPlate(const std::string& referenceText, const PlateTrack& track);
  virtual ~TrajectoryPlate() = default;

  // The observation's text is within `maxDistance` edits of the reference text
  // read with every letter 'O' as the digit '0'.
  bool matchesReference(const PlateCandidate& observation, int maxDistance) const;

  cv::Point2f centreAt(double s) const;
  std::vector<cv::Point2f> cornersAround(double s, const cv::Point2f& centre) const;
  std::vector<cv::Point2f> cornersAt(double s) const;

  // Maps the arc lengths of all observations of the track onto the fit's arc
  // lengths between consecutive good observations.
  void remapArcLengths(std::vector<double>& arcLengths) const;

  bool valid() const { return valid_; }
  const std::vector<int>& goodIndices() const { return goodIndices_; }
  const std::vector<double>& arcLengths() const { return arcLengths_; }

 private:
  std::vector<double> xCoefficients_;
  std::vector<double> yCoefficients_;
  std::array<std::vector<double>, 4> radiusCoefficients_;
  std::array<std::vector<double>, 4> angleCoefficients_;
  std::vector<double> arcLengths_;
  std::vector<double> centreX_;
  std::vector<double> centreY_;
  std::array<std::vector<double>, 4> cornerRadii_;
  std::array<std::vector<double>, 4> cornerAngles_;
  std::vector<int> goodIndices_;
  std::string referenceText_;
  bool valid_ = false;
};

// Least-squares polynomial of degree `degree` through (x, y), lowest power
// first. Throws std::invalid_argument for empty or mismatched inputs.
std::vector<double> polyfit(const std::vector<double>& x, const std::vector<double>& y, int degree);
double polyval(const std::vector<double>& coefficients, double x);
std::vector<double> polyval(const std::vector<double>& coefficients, const std::vector<double>& x);

// Fits a geometric pace f, f r, f r^2, ... whose first p steps sum to a and
// next q steps to b. Returns (f, r).
std::pair<double, double> fitGeometricSteps(double a, double b, int p, int q);

// Arc length expected from the observation before a misread one to the misread
// one, from the pace before (v over U frames) and after (w over W frames) the
// gap o of D frames, E of which lie before the misread observation.
double estimateArcOffset(double v, double o, double w, int U, int D, int W, int E, bool before, bool after, double h);

// Largest distance between corresponding corners over the longest edge of
// either quadrilateral.
double quadDifference(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b);

// Puts the predicted corners into the observation unless its own corners agree
// with one of the trajectory's quadrilaterals or the prediction leaves the
// observation's context rectangle. True when the corners were replaced.
bool replaceCorners(PlateCandidate& observation, const std::vector<cv::Point2f>& own,
                    const std::vector<cv::Point2f>& mid, const std::vector<cv::Point2f>& at,
                    const std::vector<cv::Point2f>& predicted);

// Corrects the corners of isolated observations that disagree with
// `referenceText`, from the trajectory of those that agree.
void smoothTrackTrajectory(const std::string& referenceText, PlateTrack& track);

}  // namespace ZorvanNumbers
