/*
 * Corrects the corners of a misread plate from the well-read observations around it.
 * smoothTrackTrajectory measures the path length at each observation, and TrajectoryPlate fits
 * polynomials over that length for the plate centre and for the four corners in polar form around
 * it. For each single misread between two good readings, the pace before and after is modelled as
 * steps growing by a constant ratio, which tells how far along the path the plate should have
 * been. replaceCorners writes the predicted corners back only if the observed ones disagree with
 * all three estimates. The lengths must be remapped to the scale of the fit before any polynomial
 * is evaluated.
 */
#include "plates/trajectory_plate.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "api/text_utils.h"
#include "plates/plate_track.h"

namespace ZorvanNumbers {

namespace {

constexpr double kPi = 3.14159265358979323846;

double distance(const cv::Point2f& a, const cv::Point2f& b) {
  const double dx = static_cast<double>(a.x) - b.x;
  const double dy = static_cast<double>(a.y) - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

bool allFinite(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

bool allFinite(const std::vector<cv::Point2f>& points) {
  return std::all_of(points.begin(), points.end(),
                     [](const cv::Point2f& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// Takes a copy because it sorts. Values count as equal only when they match exactly.
size_t distinctCount(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return static_cast<size_t>(std::unique(values.begin(), values.end()) - values.begin());
}

// f + f r + ... + f r^(n-1); the limit f n where r is 1.
double geometricSum(double f, double r, double n) {
  if (r == 1.0) return f * n;
  return f * (1.0 - std::pow(r, n)) / (1.0 - r);
}

}  // namespace

// Gathers the samples of the fit from good observations, those with at least 4 corners and a text
// at most one edit from the reference. Up to the first good one the length runs through every
// observation; after that it goes straight from good to good, so a misplaced reading in between
// adds no detour. An early return skips setting valid_, and callers must check valid() before
// evaluating.
TrajectoryPlate::TrajectoryPlate(const std::string& referenceText, const PlateTrack& track)
    : referenceText_(referenceText) {
  const std::vector<PlateCandidate>& observations = track.candidates();
  double s = 1.0;
  int lastGood = -1;
  for (size_t i = 0; i < observations.size(); ++i) {
    const PlateCandidate& observation = observations[i];
    const cv::Point2f centre = observation.cornersCenter();
    if (observation.corners.size() >= 4 && matchesReference(observation, 1)) {
      if (lastGood >= 0)
        s += distance(observations[lastGood].cornersCenter(), centre);
      else if (i > 0)
        s += distance(observations[i - 1].cornersCenter(), centre);
      arcLengths_.push_back(s);
      goodIndices_.push_back(static_cast<int>(i));
      centreX_.push_back(centre.x);
      centreY_.push_back(centre.y);

      std::vector<float> dx(4), dy(4), radius, angle;
      for (int k = 0; k < 4; ++k) {
        dx[k] = observation.corners[k].x - centre.x;
        dy[k] = observation.corners[k].y - centre.y;
      }
      // Angles come out in radians from 0 to 2 pi. Polar form separates the plate's size from its
      // rotation, so each can be fitted on its own.
      cv::cartToPolar(dx, dy, radius, angle, false);
      for (int k = 0; k < 4; ++k) {
        cornerRadii_[k].push_back(radius[k]);
        cornerAngles_[k].push_back(angle[k]);
      }
      lastGood = static_cast<int>(i);
    } else if (lastGood < 0 && i > 0) {
      s += distance(observations[i - 1].cornersCenter(), centre);
    }
  }
  // The right-hand corners point near angle 0: keep their angles continuous.
  for (int k : {1, 2})
    for (double& a : cornerAngles_[k])
      if (a > kPi) a -= 2.0 * kPi;

  const size_t good = goodIndices_.size();
  if (good < 4) return;
  // Keeps one coefficient fewer than samples, so the curve smooths and does not merely pass
  // through the points: 4 good readings give degree 2, 6 give 4, and from 7 on it stays at 5.
  const int degree = std::clamp(static_cast<int>(good) - 2, 2, 5);
  // A plate that stood still gives too few distinct arc lengths for the fit.
  const size_t distinct = distinctCount(arcLengths_);
  if (distinct < static_cast<size_t>(degree) + 1 || distinct < 3) return;

  xCoefficients_ = polyfit(arcLengths_, centreX_, degree);
  yCoefficients_ = polyfit(arcLengths_, centreY_, degree);
  bool finite = allFinite(xCoefficients_) && allFinite(yCoefficients_);
  for (int k = 0; k < 4; ++k) {
    radiusCoefficients_[k] = polyfit(arcLengths_, cornerRadii_[k], 2);
    angleCoefficients_[k] = polyfit(arcLengths_, cornerAngles_[k], 2);
    finite = finite && allFinite(radiusCoefficients_[k]) && allFinite(angleCoefficients_[k]);
  }
  // One unusable coefficient rejects the whole fit.
  valid_ = finite;
}

bool TrajectoryPlate::matchesReference(const PlateCandidate& observation, int maxDistance) const {
  // The letter O in the reference becomes the digit 0 before comparing, so the two do not count as
  // an edit. The distance limit is inclusive.
  std::string reference = referenceText_;
  replaceAll(reference, "O", "0");
  return editDistance(observation.text(), reference) <= maxDistance;
}

cv::Point2f TrajectoryPlate::centreAt(double s) const {
  return cv::Point2f(static_cast<float>(polyval(xCoefficients_, s)), static_cast<float>(polyval(yCoefficients_, s)));
}

// Takes the centre separately from the length, so predictCorners can place the plate on the line
// between its neighbours while size and rotation still come from the fit.
std::vector<cv::Point2f> TrajectoryPlate::cornersAround(double s, const cv::Point2f& centre) const {
  std::vector<float> radius(4), angle(4), x, y;
  for (int k = 0; k < 4; ++k) {
    radius[k] = static_cast<float>(polyval(radiusCoefficients_[k], s));
    angle[k] = static_cast<float>(polyval(angleCoefficients_[k], s));
  }
  cv::polarToCart(radius, angle, x, y, false);
  std::vector<cv::Point2f> corners(4);
  for (int k = 0; k < 4; ++k) corners[k] = cv::Point2f(x[k], y[k]) + centre;
  return corners;
}

std::vector<cv::Point2f> TrajectoryPlate::cornersAt(double s) const { return cornersAround(s, centreAt(s)); }

// Converts lengths summed over all observations to the scale of the fit, where good readings are
// joined directly. Misreads keep their relative place: with raw values 10, 14, 20 and a fitted
// stretch from 10 to 18, the middle one becomes 4 / 10 * 8 + 10 = 13.2. Entries outside the good
// range stay as they are.
void TrajectoryPlate::remapArcLengths(std::vector<double>& s) const {
  if (goodIndices_.empty()) return;
  for (size_t g = 0; g + 1 < goodIndices_.size(); ++g) {
    const int p = goodIndices_[g];
    const int q = goodIndices_[g + 1];
    const double from = s[p];
    const double span = s[q] - from;
    const double target = arcLengths_[g + 1] - arcLengths_[g];
    for (int d = p + 1; d < q; ++d)
      s[d] = span != 0.0 ? (s[d] - from) / span * target + arcLengths_[g] : arcLengths_[g];
    // Only the start of the stretch is rewritten here; its end must stay raw, because the next
    // round reads it as its own start.
    s[p] = arcLengths_[g];
  }
  s[goodIndices_.back()] = arcLengths_.back();
}

// Least squares through the normal equations, solved by elimination and back substitution;
// coefficients come lowest power first, as polyval expects. For x = 1, 2, 3 and y = 2, 4, 6 at
// degree 1 the rows are 3 6 | 12 and 6 14 | 28, which yield 0 and 2. Empty or unequal inputs
// throw.
std::vector<double> polyfit(const std::vector<double>& x, const std::vector<double>& y, int degree) {
  if (x.empty() || y.empty()) throw std::invalid_argument("The input array is empty.");
  if (x.size() != y.size()) throw std::invalid_argument("Dimensions of arrays differ.");
  const int n = std::max(degree, 0);
  const int cols = n + 2;
  std::vector<std::vector<double>> m(n + 1, std::vector<double>(cols, 0.0));
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j)
      for (double xv : x) m[i][j] += std::pow(xv, i + j);
    for (size_t k = 0; k < x.size(); ++k) m[i][n + 1] += std::pow(x[k], i) * y[k];
  }
  // Brings larger entries onto the diagonal once, before elimination starts. A pivot of zero is
  // not intercepted and shows up as a non-finite coefficient, which the constructor checks for.
  for (int c = 0; c < n; ++c)
    for (int r = c + 1; r <= n; ++r)
      if (m[r][c] > m[c][c]) std::swap(m[c], m[r]);
  for (int c = 0; c < n; ++c)
    for (int r = c + 1; r <= n; ++r) {
      const double factor = m[r][c] / m[c][c];
      for (int j = c; j < cols; ++j) m[r][j] -= factor * m[c][j];
    }
  std::vector<double> coefficients(n + 1, 0.0);
  for (int i = n; i >= 0; --i) {
    double sum = m[i][n + 1];
    for (int j = i + 1; j <= n; ++j) sum -= m[i][j] * coefficients[j];
    coefficients[i] = sum / m[i][i];
  }
  return coefficients;
}

double polyval(const std::vector<double>& coefficients, double x) {
  double value = 0.0;
  for (size_t k = 0; k < coefficients.size(); ++k) value += coefficients[k] * std::pow(x, static_cast<double>(k));
  return value;
}

std::vector<double> polyval(const std::vector<double>& coefficients, const std::vector<double>& x) {
  std::vector<double> values;
  values.reserve(x.size());
  for (double v : x) values.push_back(polyval(coefficients, v));
  return values;
}

// Models motion as steps f, f r, f r^2 and so on, where the first p steps cover distance a and the
// next q cover b. With a = 3, b = 12 and p = q = 2 the values sought are f = 1 and r = 2, since 1
// + 2 = 3 and 4 + 8 = 12.
std::pair<double, double> fitGeometricSteps(double a, double b, int p, int q) {
  // g(r) = f r^p (1 - r^q) / (1 - r) - b, solved for r by Newton steps while f
  // follows from the first p steps summing to a.
  auto g = [&](double r, double f) { return f * std::pow(r, p) * (1.0 - std::pow(r, q)) / (1.0 - r) - b; };
  // Derivative by r with f held fixed; f is refreshed separately in each round.
  auto dg = [&](double r, double f) {
    const double tail = (1.0 - std::pow(r, q)) / (1.0 - r);
    const double dTail = (-q * std::pow(r, q - 1) * (1.0 - r) + (1.0 - std::pow(r, q))) / ((1.0 - r) * (1.0 - r));
    return f * (p * std::pow(r, p - 1) * tail + std::pow(r, p) * dTail);
  };
  double r = 1.1;
  double f = a * (1.0 - 1.1) / (1.0 - std::pow(1.1, p));
  double fInG = a / 2.0;
  for (int iteration = 0; iteration < 30; ++iteration) {
    const double fNew = r == 1.0 ? a / p * 1.001 : a * (1.0 - r) / (1.0 - std::pow(r, p));
    const double rNew = r - g(r, fInG) / dg(r, fInG);
    // Stops before storing a non-finite step, so the last accepted pair is returned. This also
    // ends the search at r = 1, where g divides zero by zero.
    if (!std::isfinite(fNew) || !std::isfinite(rNew)) break;
    const bool settled = std::fabs(rNew - r) <= 0.001 && std::fabs(fNew - f) <= 0.001;
    r = rNew;
    f = fNew;
    fInG = f;
    if (settled) break;
  }
  return {f, r};
}

// Distance travelled from the good reading before the misread to the misread itself, E steps into
// the gap. v, o and w are the distances before, across and after the gap, and U, D and W their
// step counts; h is the measured position within the gap as a fraction. At least one of before and
// after must be set, which predictCorners ensures.
double estimateArcOffset(double v, double o, double w, int U, int D, int W, int E, bool before, bool after, double h) {
  if (after && !before) {
    const auto [f, r] = fitGeometricSteps(o, w, D, W);
    return geometricSum(f, r, E);
  }
  if (!after) {
    const auto [f, r] = fitGeometricSteps(v, o, U, D);
    // This fit starts at the stretch before the gap, so r^U carries the step size forward to the
    // gap: with f = 1, r = 2, U = 2 and E = 1 the result is 4, the step that follows 1 and 2.
    return std::pow(r, U) * geometricSum(f, r, E);
  }
  const auto [fA, rA] = fitGeometricSteps(o, w, D, W);
  const auto [fB, rB] = fitGeometricSteps(v, o, U, D);
  // Ratios that far apart suggest a miscounted frame, so the fits are repeated with one or two
  // steps added to one of the stretches. The variant whose two ratios agree best is used if they
  // differ by less than 0.1; otherwise the original fit after the gap decides.
  if (std::fabs(rB - rA) > 0.2) {
    struct Variant {
      int dU, dD, dW;
    };
    const Variant variants[] = {{1, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 0, 1}};
    int chosen = -1;
    double chosenGap = 0.0;
    std::pair<double, double> chosenA, chosenB;
    for (int k = 0; k < 4; ++k) {
      const Variant& t = variants[k];
      const auto fitA = fitGeometricSteps(o, w, D + t.dD, W + t.dW);
      const auto fitB = fitGeometricSteps(v, o, U + t.dU, D + t.dD);
      const double gap = std::fabs(fitA.second - fitB.second);
      if (chosen < 0 || gap < chosenGap) {
        chosen = k;
        chosenGap = gap;
        chosenA = fitA;
        chosenB = fitB;
      }
    }
    if (chosenGap < 0.1) {
      const int dD = variants[chosen].dD;
      if (dD == 0) return geometricSum(chosenA.first, chosenA.second, E);
      if (dD == 2) return geometricSum(chosenA.first, chosenA.second, E + 1);
      // With one step added to the gap, h helps decide whether it falls after the misread, which
      // leaves E unchanged. The limit is lower for growing steps, which cover less ground early in
      // the gap.
      if ((h < 0.35 && chosenA.second > 1.0) || (h < 0.65 && chosenA.second < 1.0))
        return geometricSum(chosenA.first, chosenA.second, E);
      return geometricSum(chosenB.first, chosenB.second, E + 1);
    }
  }
  return geometricSum(fA, rA, E);
}

// Largest corner shift relative to the longest edge of either quad, so the measure does not depend
// on plate size: 5 px on a 100 px edge gives 0.05. Both quads need 4 corners in the same order.
// Two that have shrunk to points give 0 if they coincide and infinity otherwise.
double quadDifference(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b) {
  double largest = 0.0;
  double longestEdge = 0.0;
  for (int k = 0; k < 4; ++k) {
    largest = std::max(largest, distance(a[k], b[k]));
    longestEdge = std::max({longestEdge, distance(a[k], a[(k + 1) % 4]), distance(b[k], b[(k + 1) % 4])});
  }
  if (longestEdge > 0.0) return largest / longestEdge;
  return largest > 0.0 ? HUGE_VAL : 0.0;
}

bool replaceCorners(PlateCandidate& observation, const std::vector<cv::Point2f>& own,
                    const std::vector<cv::Point2f>& mid, const std::vector<cv::Point2f>& at,
                    const std::vector<cv::Point2f>& predicted) {
  // Agreement within 10 percent with any one estimate is enough to keep the observed corners.
  if (quadDifference(own, mid) < 0.1 || quadDifference(own, at) < 0.1 || quadDifference(own, predicted) < 0.1)
    return false;
  if (!allFinite(predicted)) return false;
  const std::vector<cv::Point2f> old = observation.corners;
  // The new corners are set on trial, because the bounding rectangle is computed from the
  // observation itself, and are put back if that rectangle is empty or leaves contextRect.
  observation.corners = predicted;
  const cv::Rect region = observation.cornersBoundingRect();
  if (region.empty() || (region & observation.contextRect) != region) {
    observation.corners = old;
    return false;
  }
  return true;
}

namespace {

// Corners expected for the misread observation i between the good observations
// i - 1 and i + 1, from the pace of the plate before and after it.
std::vector<cv::Point2f> predictCorners(const TrajectoryPlate& fit, const std::vector<PlateCandidate>& obs,
                                        const std::vector<double>& s, const std::vector<char>& good, int i) {
  const int n = static_cast<int>(obs.size());
  const double o = s[i + 1] - s[i - 1];
  // missedFrames of an observation serves as the number of frame steps to the next one, so E spans
  // i - 1 to i and D the whole gap.
  const int E = obs[i - 1].missedFrames;
  const int D = obs[i - 1].missedFrames + obs[i].missedFrames;
  const double h = (s[i] - s[i - 1]) / o;

  bool before = false, after = false;
  int U = 0, W = 0;
  double v = 0.0, w = 0.0;
  // Looks back for the nearest good reading before i - 1, adding up the steps on the way; the loop
  // after it does the same forwards from i + 1.
  for (int j = i - 2; j >= 0; --j) {
    U += obs[j].missedFrames;
    if (good[j]) {
      v = s[i - 1] - s[j];
      before = true;
      break;
    }
  }
  if (i + 2 <= n - 1) {
    for (int j = i + 2; j <= n - 1; ++j) {
      W += obs[j - 1].missedFrames;
      if (good[j]) {
        w = s[j] - s[i + 1];
        after = true;
        break;
      }
    }
  }
  // Without another good reading on either side, the direct neighbours supply the pace even though
  // their texts were misread.
  if (!before && !after) {
    if (i > 1) {
      before = true;
      U = obs[i - 2].missedFrames;
      v = s[i - 1] - s[i - 2];
    }
    if (i < n - 2) {
      after = true;
      W = obs[i + 1].missedFrames;
      w = s[i + 2] - s[i + 1];
    }
  }
  const double F = estimateArcOffset(v, o, w, U, D, W, E, before, after, h);
  const cv::Point2f c0 = obs[i - 1].cornersCenter();
  const cv::Point2f c2 = obs[i + 1].cornersCenter();
  // Share of the gap already covered: F = 10 of o = 40 puts the centre a quarter of the way from
  // c0 to c2. The caller has ruled out o = 0.
  const float t = static_cast<float>(F / o);
  return fit.cornersAround(s[i - 1] + F, c0 + (c2 - c0) * t);
}

}  // namespace

void smoothTrackTrajectory(const std::string& referenceText, PlateTrack& track) {
  std::vector<PlateCandidate>& obs = track.candidates();
  const int n = static_cast<int>(obs.size());
  if (n == 0) return;
  std::vector<double> s(n, 1.0);
  // Starts at 1.0 like the constructor's sum, so both scales agree up to the first good reading.
  for (int i = 1; i < n; ++i) s[i] = s[i - 1] + distance(obs[i].cornersCenter(), obs[i - 1].cornersCenter());

  const TrajectoryPlate fit(referenceText, track);
  if (!fit.valid()) return;
  fit.remapArcLengths(s);

  std::vector<char> good(n, 0);
  for (int g : fit.goodIndices()) good[g] = 1;
  const int first = fit.goodIndices().front();
  const int last = fit.goodIndices().back();
  for (int i = first; i <= last; ++i) {
    // Only a lone misread between two good readings is corrected; longer runs are left alone. Both
    // ends of the range are good, so the first test skips them before the neighbours are indexed.
    if (good[i] || !good[i - 1] || !good[i + 1] || obs[i].corners.size() < 4) continue;
    const std::vector<cv::Point2f> own(obs[i].corners.begin(), obs[i].corners.begin() + 4);
    const std::vector<cv::Point2f> mid = fit.cornersAt((s[i - 1] + s[i + 1]) / 2.0);
    const std::vector<cv::Point2f> at = fit.cornersAt(s[i]);
    // The quad halfway between the neighbours serves when both have the same path length, since
    // predictCorners divides by that gap.
    std::vector<cv::Point2f> predicted = mid;
    if ((i > 1 || i < n - 2) && s[i + 1] - s[i - 1] != 0.0) predicted = predictCorners(fit, obs, s, good, i);
    if (!allFinite(mid) || !allFinite(at) || !allFinite(predicted)) continue;
    replaceCorners(obs[i], own, mid, at, predicted);
  }
}

}  // namespace ZorvanNumbers
