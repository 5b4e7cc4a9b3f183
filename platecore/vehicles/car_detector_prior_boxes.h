#pragma once

// The car detector's prior boxes: 5376 boxes (xmin, ymin, xmax, ymax) in coordinates normalised to
// the network input, not clipped, followed by one variance quad (0.1, 0.1, 0.2, 0.2) per box. The
// priors stand in the order of the network's outputs: the 32 x 32 grid with four sizes per cell, then
// the 16 x 16 grid with five; rows outermost, sizes innermost. Built once when the library loads.

#include <cstddef>
#include <vector>

namespace ZorvanNumbers {

constexpr std::size_t kCarDetectorPriorCount = 5376;

// 43,008 values; prior p's box at 4p .. 4p + 3, its variances at 4 (5376 + p) .. 4 (5376 + p) + 3.
const std::vector<float>& carDetectorPriorBoxes();

}  // namespace ZorvanNumbers
