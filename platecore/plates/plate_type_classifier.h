#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/plate_country.h"
#include "inference/net_container.h"
#include "plates/plate_text_reader.h"
#include "plates/recognized_plate.h"

namespace ZorvanNumbers {

// Classifies the equalised images of all plates with the "type" network in one batch and keeps each
// plate's type scores, filtered by the allowed countries. Then runs, once per best type present (type 0
// excepted), that type's character network on the group of its plates and gives each plate its own
// output row in `ocrOutput`. Plates whose best type has no loaded character network get no output.
void classifyPlateTypes(std::vector<RecognizedPlate>& plates, NetContainer<std::string>& typeNet,
                        const TextNetworks& ocrNets, const std::vector<PlateCountry>& allowedCountries);

}  // namespace ZorvanNumbers
