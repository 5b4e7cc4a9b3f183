#pragma once

// From a make-and-model network's scores to a short list of catalogue rows.

#include "api/vehicle_info.h"
#include "vehicles/network_classification.h"

#include <string>
#include <vector>

namespace ZorvanNumbers {

// Output k of a make-and-model network names row k + 1 of `labels`; outputs without a row are dropped.
// With no scores left the answer is empty; when the best score is below 0.4 it is row 0 with score 0.
// Otherwise the best candidates in score order, at most three, stopping as soon as their sum exceeds 0.9
// and before a third candidate scoring below 0.1.
std::vector<VehicleCandidate> selectVehicleCandidates(const ScoreList& scores, const std::vector<VehicleInfo>& labels);

// True for the makes built in the home market ("GAZ", "KamAZ", "LiAZ", "PAZ", "UAZ", "VAZ Lada", "ZIL",
// "MAZ", "Ural", "Ikarus") and for the Chevrolet "2123 Niva". Whole texts, case included.
bool isDomesticBrand(const std::string& brand, const std::string& model);

}  // namespace ZorvanNumbers
