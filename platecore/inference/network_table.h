#pragma once

// The parameters and class labels with which each network of the system is loaded.
// Label i names output class i. The make-and-model networks take their labels from the
// vehicle catalogue as VehicleInfo rows, so they have no text labels here.

#include "api/enums.h"
#include "inference/net_params.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZorvanNumbers {

// Values that every network of one network list shares.
struct NetworkListSettings {
  std::string networksDir;
  std::string engineCacheDir;
  bool keepEnginesInMemory = false;
  std::int32_t device = 0;
  NNPreferredBackend backend = NNPreferredBackend::NVIDIA;
};

// Parameters of a network with a fixed name: "plate_detector", "four_points", "type",
// "car_detector", "brand_model_points", "brand_model_crop", "headlights", "color_points",
// "color_crop". Any other name throws std::out_of_range ("invalid map<K, T> key").
NetParams networkParams(const std::string& name, const NetworkListSettings& list);

// Parameters of the character network of one plate type, named like the type
// ("ru_1line"): 128 x 32 input, 120 x 60 for a two-line type.
NetParams ocrNetworkParams(const std::string& plateTypeName, bool doubleLine, const NetworkListSettings& list);

// "background", "plate".
std::vector<std::string> plateDetectorLabels();

// The 37 symbols of the character networks: "0" to "9", "A" to "Z" and the blank "@".
std::vector<std::string> ocrNetworkLabels();

// "car", "person", "motorcycle", "background".
std::vector<std::string> carDetectorLabels();

// "pos", "neg".
std::vector<std::string> headlightsLabels();

// The twelve classes of the colour networks, in their class order (not the order of getColorList).
std::vector<std::string> colorNetworkLabels();

}  // namespace ZorvanNumbers
