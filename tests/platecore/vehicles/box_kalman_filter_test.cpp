/*
 * Exercises the ten-value box filter through initiate, predict and update, checking numbers that
 * can be worked out by hand. The measured box fills mean entries 0 to 3, and the remaining six
 * hold velocities and accelerations that start at zero. Each state is passed in and a new one
 * comes back, so a test can feed the same state to several calls.
 */
#include <gtest/gtest.h>

#include "vehicles/box_kalman_filter.h"

using namespace ZorvanNumbers;

namespace {

BoxKalmanFilter trackerFilter() { return BoxKalmanFilter(1.0f, 30.0f, 20.0f, 15.0f, 0.9f); }

const BoxMeasurement kBox(100, 50, 40, 2);

}  // namespace

// The diagonal follows from the filter's settings: 3600 is (2 * 30)^2, 40000 is (10 * 20)^2 and
// 22500 is (10 * 15)^2. The fourth entry, 0.01, belongs to the aspect.
TEST(BoxKalmanFilter, InitiateSetsMeanAndDiagonalCovariance) {
  const BoxKalmanState state = trackerFilter().initiate(kBox);
  const float mean[10] = {100, 50, 40, 2, 0, 0, 0, 0, 0, 0};
  const float diagonal[10] = {3600, 3600, 3600, 0.01f, 40000, 40000, 40000, 22500, 22500, 22500};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(state.mean(i), mean[i]);
    for (int j = 0; j < 10; ++j) EXPECT_FLOAT_EQ(state.covariance(i, j), i == j ? diagonal[i] : 0.0f);
  }
}

TEST(BoxKalmanFilter, PredictionFollowsTheConstantAccelerationModel) {
  struct Case {
    int steps;
    float cx;   // expected centre x after one prediction from cx 100, vcx 4, acx 2
    float p00;  // expected covariance (0, 0) from the initial covariance
  };
  // The centre follows x + v * dt + a * dt^2 / 2, so two steps give 100 + 8 + 4 = 112. Its
  // variance adds dt^2 times the velocity variance and (dt^2 / 2)^2 times the acceleration
  // variance: 3600 + 160000 + 90000 + 900 = 254500. The 900 is the same for each step count.
  const Case cases[] = {
      {0, 100.0f, 3600.0f + 900.0f},                                              // dt 0: mean kept, covariance + Q
      {1, 100.0f + 4.0f + 1.0f, 3600.0f + 40000.0f + 0.25f * 22500.0f + 900.0f},  // 50125
      {2, 100.0f + 8.0f + 4.0f, 3600.0f + 4 * 40000.0f + 4 * 22500.0f + 900.0f},
  };
  for (const Case& c : cases) {
    BoxKalmanFilter filter = trackerFilter();
    BoxKalmanState state = filter.initiate(kBox);
    state.mean(4) = 4;
    state.mean(7) = 2;
    const BoxKalmanState next = filter.predict(state, c.steps);
    EXPECT_FLOAT_EQ(next.mean(0), c.cx) << "steps " << c.steps;
    EXPECT_FLOAT_EQ(next.covariance(0, 0), c.p00) << "steps " << c.steps;
    EXPECT_FLOAT_EQ(next.mean(3), 2.0f);
    EXPECT_EQ(state.mean(0), 100.0f);  // the given state is left alone
  }
}

TEST(BoxKalmanFilter, ChangingTheStepCountRebuildsTheTransition) {
  BoxKalmanFilter filter = trackerFilter();
  BoxKalmanState state = filter.initiate(kBox);
  state.mean(4) = 1;
  EXPECT_FLOAT_EQ(filter.predict(state, 1).mean(0), 101.0f);
  EXPECT_FLOAT_EQ(filter.predict(state, 1).mean(0), 101.0f);
  // A transition kept from the one-step calls would give 101 here, and one kept from this call
  // would give 103 below.
  EXPECT_FLOAT_EQ(filter.predict(state, 3).mean(0), 103.0f);
  EXPECT_FLOAT_EQ(filter.predict(state, 1).mean(0), 101.0f);
}

TEST(BoxKalmanFilter, UpdateMovesTowardsTheMeasurementAndShrinksTheCovariance) {
  BoxKalmanFilter filter = trackerFilter();
  const BoxKalmanState predicted = filter.predict(filter.initiate(kBox), 1);

  // The measurement equals the predicted box, so the innovation is zero and the mean stays, yet
  // the covariance still shrinks.
  const BoxKalmanState same = filter.update(predicted, kBox);
  for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(same.mean(i), predicted.mean(i));
  EXPECT_LT(same.covariance(0, 0), predicted.covariance(0, 0));

  // Initiate's covariance is diagonal; the prediction step is what links position with velocity.
  // Without that link, a shift of 20 pixels could not change mean(4).
  const BoxKalmanState moved = filter.update(predicted, BoxMeasurement(120, 50, 40, 2));
  EXPECT_GT(moved.mean(0), 100.0f);
  EXPECT_LT(moved.mean(0), 120.0f);
  EXPECT_GT(moved.mean(4), 0.0f);  // the velocity learns from the innovation
}

TEST(BoxKalmanFilter, SingularProjectionLeavesTheStateUnchanged) {
  BoxKalmanFilter filter(1.0f, 0.0f, 20.0f, 15.0f, 0.0f);
  BoxKalmanState state = filter.initiate(kBox);
  state.covariance = cv::Matx<float, 10, 10>::zeros();
  state.covariance(3, 3) = -0.01f;  // cancels the aspect noise: S is singular
  // The measurement differs from the state in all four values, so any correction applied would
  // show in the mean.
  const BoxKalmanState next = filter.update(state, BoxMeasurement(150, 80, 10, 1));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(next.mean(i), state.mean(i));
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) EXPECT_EQ(next.covariance(i, j), state.covariance(i, j));
  }
}
