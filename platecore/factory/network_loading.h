#pragma once

// The loaders that fill an NNList from the model files: each fills one group of containers once and
// is a no-op afterwards; an error leaves its group marked not loaded (containers loaded before the
// error stay loaded) and passes to the caller. Loaders run on the caller's thread, one at a time.

#include <cstdint>

#include "inference/nn_list.h"

namespace ZorvanNumbers {

// "plate_detector", the character network of every plate type of the list's countries (each loaded
// on a thread of its own, one after the other; an error there reaches the caller), then "type".
void loadPlateNets(NNList& list);

// "four_points".
void loadFourPointsNet(NNList& list);

// "car_detector".
void loadCarDetector(NNList& list);

// "brand_model_points", "brand_model_crop" (catalogue rows as labels), "headlights",
// "color_points", "color_crop".
void loadVehicleRecognizerNets(NNList& list);

// The character network of plate type `typeId` into ocrNets[typeId] when the type's country is one
// of the list's countries; otherwise the entry stays empty. ocrNets must already hold the entry.
void loadOcrNet(NNList& list, std::int32_t typeId);

}  // namespace ZorvanNumbers
