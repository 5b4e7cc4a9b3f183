// Generates the prior boxes from the two grids and nine sizes. Built without fused multiply-adds
// (see platecore/CMakeLists.txt) so that every corner is one single-precision subtraction or addition.
#include "vehicles/car_detector_prior_boxes.h"

#include <cstdio>
#include <cstdlib>

namespace ZorvanNumbers {
namespace {

struct PriorGrid {
  int side;
  std::vector<std::pair<float, float>> sizes;  // width, height
};

// The corner reduced to six significant decimal digits, then the nearest float to that decimal.
float sixDigits(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.5e", static_cast<double>(value));
  return std::strtof(text, nullptr);
}

std::vector<float> generatePriorBoxes() {
  const PriorGrid grids[] = {
      {32,
       {{0.02798508f, 0.04799328f}, {0.05080702f, 0.1140562f}, {0.0598252f, 0.2089852f}, {0.092079796f, 0.33356124f}}},
      {16,
       {{0.2025956f, 0.1674598f},
        {0.1273216f, 0.4942406f},
        {0.19347647f, 0.7431758f},
        {0.3578982f, 0.4106244f},
        {0.5872372f, 0.57198834f}}},
  };
  std::vector<float> table;
  table.reserve(kCarDetectorPriorCount * 8);
  for (const PriorGrid& grid : grids) {
    const float side = static_cast<float>(grid.side);
    for (int y = 0; y < grid.side; ++y) {
      for (int x = 0; x < grid.side; ++x) {
        const float cx = (static_cast<float>(x) + 0.5f) / side;
        const float cy = (static_cast<float>(y) + 0.5f) / side;
        for (const auto& size : grid.sizes) {
          const float halfW = size.first / 2.0f;
          const float halfH = size.second / 2.0f;
          table.push_back(sixDigits(cx - halfW));
          table.push_back(sixDigits(cy - halfH));
          table.push_back(sixDigits(cx + halfW));
          table.push_back(sixDigits(cy + halfH));
        }
      }
    }
  }
  for (std::size_t p = 0; p < kCarDetectorPriorCount; ++p) {
    table.insert(table.end(), {0.1f, 0.1f, 0.2f, 0.2f});
  }
  return table;
}

const std::vector<float> CarDetectorPriorBoxes = generatePriorBoxes();

}  // namespace

const std::vector<float>& carDetectorPriorBoxes() { return CarDetectorPriorBoxes; }

}  // namespace ZorvanNumbers
