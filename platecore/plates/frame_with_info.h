#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "plates/in_flight_ticket.h"
#include "plates/recognized_plate.h"

namespace ZorvanNumbers {

// One frame on its way through the CPU tracking pipeline. Copies share the image data.
struct FrameWithInfo {
  std::uint64_t frameLabel = 0;
  bool duplicate = false;
  cv::Mat frame;                  // the whole frame, 8-bit grey, owned by the record
  cv::Mat detectionImage;         // `frame` with every pixel outside the zones set to 0; `frame` itself without zones
  std::vector<cv::Rect> regions;  // motion regions and track search regions
  std::uint64_t frameIndex = 0;
  std::vector<cv::Rect> detections;
  std::vector<RecognizedPlate> plates;
  // Counts the frame as in flight until the last copy of the record is gone.
  std::shared_ptr<InFlightTicket> ticket;
};

}  // namespace ZorvanNumbers
