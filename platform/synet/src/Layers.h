#pragma once

#include "Synet/Layer.h"

namespace Synet {
// The layer that runs the given parameters; throws std::runtime_error for a type it cannot run.
template <class T>
std::shared_ptr<Layer<T>> CreateLayer(const LayerParam& param, TensorFormat format);
}  // namespace Synet
