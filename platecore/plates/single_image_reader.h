#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "api/plate_country.h"
#include "plates/plate_candidate.h"

namespace ZorvanNumbers {

class NNList;
template <class T>
class NetContainer;

// Reads the plates of one whole grey image: detection over the full image with `detector` (the list's
// own or a copy of it), corner refinement, warp, plate types, text and the inverted-plate retry. Keeps,
// in detection order, the plates with at least four characters and a plate type other than 0, labelled
// with `label` and `frameIndex`. With `keepFrame` each plate shares the image's pixels.
std::vector<PlateCandidate> readPlatesInImage(NNList& nets, NetContainer<std::string>& detector,
                                              const std::vector<PlateCountry>& countries, const cv::Mat& grey,
                                              std::uint64_t label, std::uint64_t frameIndex, bool keepFrame);

}  // namespace ZorvanNumbers
