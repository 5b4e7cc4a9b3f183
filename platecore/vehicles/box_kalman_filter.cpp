/*
 * Tracks a box by alternating predict, which moves the state along the motion model and widens its
 * covariance, and update, which pulls it towards a measurement and narrows it. initiate makes the
 * first state, and update calls project to compare state and measurement in the same four
 * components. The per-track data travels in BoxKalmanState; the filter object holds only the noise
 * settings and matrices, including a transition cached between predict calls.
 */
#include "vehicles/box_kalman_filter.h"

#include <cmath>

namespace ZorvanNumbers {

BoxKalmanFilter::BoxKalmanFilter(float timeScale_, float stdPosition_, float stdVelocity_, float stdAcceleration_,
                                 float measurementNoiseFactor_)
    : stdPosition(stdPosition_),
      stdVelocity(stdVelocity_),
      stdAcceleration(stdAcceleration_),
      measurementNoiseFactor(measurementNoiseFactor_),
      timeScale(timeScale_),
      transition(cv::Matx<float, 10, 10>::eye()),
      processNoise(cv::Matx<float, 10, 10>::zeros()),
      measurementMatrix(cv::Matx<float, 4, 10>::zeros()),
      identity(cv::Matx<float, 10, 10>::eye()) {
  // Picks the first four state components, which are the measured ones.
  for (int i = 0; i < 4; ++i) measurementMatrix(i, i) = 1.0f;
}

// The unmeasured velocities and accelerations start at 0 with wide deviations, so early
// measurements can move them quickly. Aspect, index 3, has a fixed deviation of 0.1 and no
// velocity, which is why the velocities start at index 4 and the accelerations at 7.
BoxKalmanState BoxKalmanFilter::initiate(const BoxMeasurement& z) const {
  BoxKalmanState state;
  state.mean = cv::Matx<float, 10, 1>::zeros();
  for (int i = 0; i < 4; ++i) state.mean(i) = z(i);
  state.covariance = cv::Matx<float, 10, 10>::zeros();
  const float position = std::pow(2.0f * stdPosition, 2.0f);
  const float velocity = std::pow(10.0f * stdVelocity, 2.0f);
  const float acceleration = std::pow(10.0f * stdAcceleration, 2.0f);
  for (int i = 0; i < 3; ++i) {
    state.covariance(i, i) = position;
    state.covariance(4 + i, 4 + i) = velocity;
    state.covariance(7 + i, 7 + i) = acceleration;
  }
  state.covariance(3, 3) = 0.1f * 0.1f;
  return state;
}

void BoxKalmanFilter::refreshProcessNoise() {
  for (int i = 0; i < 3; ++i) {
    processNoise(i, i) = std::pow(stdPosition, 2.0f);
    processNoise(4 + i, 4 + i) = std::pow(stdVelocity, 2.0f);
    processNoise(7 + i, 7 + i) = std::pow(stdAcceleration, 2.0f);
  }
  processNoise(3, 3) = 1.0f;
}

// Position gains v * dt + a * dt * dt / 2 and velocity gains a * dt; dt = 2 gives the factors 2, 2
// and 2. The row of the aspect stays that of the identity, so prediction carries it over
// unchanged.
void BoxKalmanFilter::refreshTransition(float dt) {
  const float half = (dt * 0.5f) * dt;
  for (int i = 0; i < 3; ++i) {
    transition(i, 4 + i) = dt;
    transition(4 + i, 7 + i) = dt;
    transition(i, 7 + i) = half;
  }
}

BoxKalmanState BoxKalmanFilter::predict(const BoxKalmanState& state, int steps) {
  refreshProcessNoise();
  if (steps != lastSteps) {
    lastSteps = steps;
    refreshTransition(static_cast<float>(steps) * timeScale);
  }
  BoxKalmanState next;
  next.mean = transition * state.mean;
  // The process noise is added once per call, whatever the step count.
  next.covariance = (transition * state.covariance) * transition.t() + processNoise;
  return next;
}

void BoxKalmanFilter::project(const BoxKalmanState& state, BoxMeasurement& mean,
                              cv::Matx<float, 4, 4>& covariance) const {
  for (int i = 0; i < 4; ++i) mean(i) = state.mean(i);
  cv::Matx<float, 4, 4> noise = cv::Matx<float, 4, 4>::zeros();
  const float position = (measurementNoiseFactor * stdPosition) * (measurementNoiseFactor * stdPosition);
  for (int i = 0; i < 3; ++i) noise(i, i) = position;
  noise(3, 3) = 0.1f * 0.1f;
  covariance = (measurementMatrix * state.covariance) * measurementMatrix.t() + noise;
}

BoxKalmanState BoxKalmanFilter::update(const BoxKalmanState& state, const BoxMeasurement& z) const {
  BoxMeasurement projected;
  cv::Matx<float, 4, 4> s;
  project(state, projected, s);
  cv::Matx<float, 4, 4> inverse = cv::Matx<float, 4, 4>::eye();
  // LU solves s * X = identity in place, leaving the inverse in `inverse` and overwriting s. A
  // zero inverse gives a zero gain, so both mean and covariance pass through.
  if (cv::LU(s.val, 4 * sizeof(float), 4, inverse.val, 4 * sizeof(float), 4) == 0) {
    inverse = cv::Matx<float, 4, 4>::zeros();
  }
  // The gain weighs state against measurement: for a lone component with variance 3 and
  // measurement noise 1 it is 3 / 4, so an innovation of 4 moves the mean by 3 and the variance
  // drops to 0.75.
  const cv::Matx<float, 10, 4> gain = (state.covariance * measurementMatrix.t()) * inverse;
  const BoxMeasurement innovation = z - projected;
  BoxKalmanState next;
  next.mean = state.mean + gain * innovation;
  next.covariance = (identity - gain * measurementMatrix) * state.covariance;
  return next;
}

}  // namespace ZorvanNumbers
