// The zone mask of the plate recognisers: polygons of any int points (far outside the frame, very
// many, degenerate) clipped and drawn into frames of up to 256 × 256.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "plates/region_mask.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzz::Input in(data, size);
  const cv::Size frame(in.Take<std::uint8_t>() + 1, in.Take<std::uint8_t>() + 1);
  std::vector<std::vector<cv::Point>> polygons(in.Take<std::uint8_t>() % 5);
  for (auto& polygon : polygons) {
    polygon.resize(in.Take<std::uint16_t>() % 2048);
    for (auto& point : polygon) {
      // Mostly near the frame, sometimes anywhere an int reaches.
      if (in.Take<std::uint8_t>() & 1) {
        point = cv::Point(in.Take<std::int32_t>(), in.Take<std::int32_t>());
      } else {
        point = cv::Point(in.Take<std::int16_t>() % 512, in.Take<std::int16_t>() % 512);
      }
    }
  }
  const cv::Mat mask = ZorvanNumbers::regionMask(frame, polygons);
  if (mask.size() != frame || mask.type() != CV_8UC1) __builtin_trap();
  return 0;
}
