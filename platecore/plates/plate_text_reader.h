#pragma once

// Reading the text of classified plates with the character network of each plate's best type.

#include <memory>
#include <string>
#include <vector>

#include "inference/net_container.h"
#include "plates/recognized_plate.h"

namespace ZorvanNumbers {

using TextNetworks = std::vector<std::shared_ptr<NetContainer<std::string>>>;

// The character network of `plateType` when one is loaded, else null.
NetContainer<std::string>* plateTextNetwork(const TextNetworks& ocrNets, int plateType);

// Decodes the plate's `ocrOutput` with the network of its best type into its text, character boxes and
// character scores; where the layout of the type's country decides a similar shape, the layout's
// reading is taken (applyPlateLayout). Plates whose best type is 0, or has no loaded network, or that have no output,
// are left as they are. The output is decoded in place, so it can be read only once.
void recognizePlateText(const TextNetworks& ocrNets, RecognizedPlate& plate);

// Second reading of a Russian plate ("ru_1line", "ru_2line") left without text: its equalised image is
// inverted and read again; when that gives text the plate is marked inverse. `ocrOutput` then holds the
// second reading's output; the images stay as they were.
void recognizeInvertedPlate(const TextNetworks& ocrNets, RecognizedPlate& plate);

}  // namespace ZorvanNumbers
