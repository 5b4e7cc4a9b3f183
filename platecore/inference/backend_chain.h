#pragma once

// How a network container chooses its back end. Each request has a fixed order of attempts:
//
//   NVIDIA                    TensorRT, Synet, OpenCV DNN
//   OPENVINO, SYNET, HUAWEI   Synet, OpenCV DNN
//   OPENCV, any other value   OpenCV DNN
//
// The first back end that loads is kept; OpenCV DNN, the last resort, loads or throws. When the kind
// in use differs from the request, a warning is logged:
// "Specified backend <REQUESTED> not supported in this build. Using USED backend instead".

#include "api/enums.h"
#include "inference/backend.h"

#include <memory>
#include <vector>

namespace ZorvanNumbers {

// The back ends tried for a request, in order.
std::vector<NNPreferredBackend> backendAttempts(NNPreferredBackend requested);

// A new back end of that kind for the parameters, or null when this build has no such back end.
// Throws what the back end's constructor throws.
std::shared_ptr<Backend> buildBackend(NNPreferredBackend kind, const NetParams& params);

// Builds back ends in the order of params.backend, each with a copy of the parameters, and assigns
// each newly built one to `backend` until one is loaded. An exception passes out unchanged, leaving in
// `backend` the last back end built before it (or what it held before).
void loadBackend(const NetParams& params, std::shared_ptr<Backend>& backend);

}  // namespace ZorvanNumbers
