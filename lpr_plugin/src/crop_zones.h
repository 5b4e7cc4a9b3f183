#pragma once

// Crop polylines that search less of the frame than they seem to: a polyline without area, one outside
// the frame, and polylines that overlap. The CPU recogniser fills all its zones in one go, so a pixel
// inside an even number of them is left out: overlapping zones cancel each other out there.

#include <string>
#include <vector>

#include "detector_config.h"

namespace LprZorvan {

// What is wrong with the crop polylines, one text per problem; empty when nothing is. `ids` name the
// polylines of `polylines` in the same order. Points are relative to the frame (0 to 1 across it).
std::vector<std::string> CropZoneProblems(const std::vector<std::string>& ids, const PolylineList& polylines);

}  // namespace LprZorvan
