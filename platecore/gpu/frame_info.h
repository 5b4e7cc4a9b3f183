#pragma once

// The records of one frame in the GPU processor: the frame in flight, and the answer for it.

#include "image/device_buffer.h"
#include "plates/in_flight_ticket.h"
#include "plates/recognized_plate.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ZorvanNumbers {

struct FrameInfo {
  std::shared_ptr<DeviceBuffer> buffer;  // the pooled device copy, with the frame's size, step and colour
  std::uint64_t frameLabel = 0;
  std::uint64_t frameIndex = 0;     // the pushing recogniser's frame counter
  std::uint64_t subscriberKey = 0;  // where the result goes
  // Counts the frame in its recogniser's frames in flight for as long as a copy of this record lives,
  // so a frame that is dropped (no subscriber, a failed batch) stops counting.
  std::shared_ptr<InFlightTicket> inFlight;
};

// The GPU processor's answer for one frame. The receiver gives the buffer back (sets its free flag and
// notifies the processor) once it no longer needs the frame.
struct DeviceResult {
  std::vector<RecognizedPlate> plates;  // in item order; empty when none survived
  std::uint64_t frameLabel = 0;
  FrameInfo frame;
};

}  // namespace ZorvanNumbers
