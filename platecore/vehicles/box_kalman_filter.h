#pragma once

// Constant-acceleration Kalman filter over a vehicle box described by its centre, width and aspect
// (width / height). State: cx, cy, w, a, then the velocities of cx, cy, w, then their accelerations;
// the measurement is (cx, cy, w, a). One filter serves every track of a tracker; each track keeps its
// own BoxKalmanState. Fixed-size float matrices only: nothing allocates, nothing fails.

#include <opencv2/core.hpp>

namespace ZorvanNumbers {

struct BoxKalmanState {
  cv::Matx<float, 10, 1> mean;
  cv::Matx<float, 10, 10> covariance;
};

using BoxMeasurement = cv::Matx<float, 4, 1>;

class BoxKalmanFilter {
 public:
  BoxKalmanFilter(float timeScale, float stdPosition, float stdVelocity, float stdAcceleration,
                  float measurementNoiseFactor);

  // Mean (z, 0, ...), diagonal covariance from the standard deviations.
  BoxKalmanState initiate(const BoxMeasurement& measurement) const;
  // Advances by `steps` time steps (dt = steps * timeScale); rebuilds the transition only when the step
  // count changes.
  BoxKalmanState predict(const BoxKalmanState& state, int steps);
  // The projected mean and covariance (with the measurement noise).
  void project(const BoxKalmanState& state, BoxMeasurement& mean, cv::Matx<float, 4, 4>& covariance) const;
  // Corrects with a measurement; a singular projected covariance leaves the state unchanged.
  BoxKalmanState update(const BoxKalmanState& state, const BoxMeasurement& measurement) const;

 private:
  void refreshProcessNoise();
  void refreshTransition(float dt);

  float stdPosition;
  float stdVelocity;
  float stdAcceleration;
  float measurementNoiseFactor;
  int lastSteps = -1;
  float timeScale;
  cv::Matx<float, 10, 10> transition;
  cv::Matx<float, 10, 10> processNoise;
  cv::Matx<float, 4, 10> measurementMatrix;
  cv::Matx<float, 10, 10> identity;
};

}  // namespace ZorvanNumbers
