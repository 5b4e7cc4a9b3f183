#pragma once

// Small builders shared by the vehicle tracking tests.

#include <string>

#include "vehicles/box_kalman_filter.h"
#include "vehicles/vehicle_track_state.h"

namespace vehicles_test {

using namespace ZorvanNumbers;

inline BoxKalmanFilter trackerFilter() { return BoxKalmanFilter(1.0f, 30.0f, 20.0f, 15.0f, 0.9f); }

// A new track whose boxes are `box`, in a frame of `frame`.
inline VehicleTrackState trackAt(const cv::Rect2f& box, const std::string& label = "car", int id = 1,
                                 std::uint64_t frameLabel = 1, cv::Size frame = cv::Size(1920, 1080)) {
  const BoxMeasurement z(box.x + box.width * 0.5f, box.y + box.height * 0.5f, box.width, box.width / box.height);
  return VehicleTrackState(id, trackerFilter().initiate(z), frameLabel, frame, label);
}

}  // namespace vehicles_test
