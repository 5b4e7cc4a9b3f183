#pragma once

// Character reading of a GPU batch by plate type: the items of each best plate type are read by that
// type's character network, in chunks of its maximal batch size; items of the Russian types that come
// out without text are read again from the inverted plate.

#include "gpu/batch_networks.h"

#include <memory>
#include <vector>

namespace gpu {

// Fills `text`, `charBoxes`, `charScores` and, for the second pass, `inverse` of the items. Items of
// type 0 (no plate), and items of a type without a loaded network, are left unread.
void recognizeTextByPlateType(SplitNet& net, const void* descriptors, int channels, std::vector<GpuPlateItem>& items,
                              const std::vector<std::shared_ptr<Net>>& ocrNets);

}  // namespace gpu
