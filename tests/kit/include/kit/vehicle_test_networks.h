#pragma once

#include <string>

namespace kit {
// Directory with the vehicle attribute test networks of known answers (vehicle_networks.py) and the
// kit's "four_points", in the folders "onnx" and "synet", as the library reads them.
inline std::string vehicleNetworksDir() { return ZORVAN_VEHICLE_TEST_NETWORKS_DIR; }
}  // namespace kit
