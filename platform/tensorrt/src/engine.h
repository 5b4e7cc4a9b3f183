// Engines of the stand-in, made by the builder and by the runtime.
#pragma once

#include <NvInferRuntime.h>

#include "engine_model.h"

namespace trt_standin {

// Throws when OpenCV cannot read the model.
nvinfer1::ICudaEngine* makeEngine(EngineModel model, nvinfer1::ILogger* logger);

// Whether the process has a CUDA device; logs the CUDA error as the library would otherwise.
bool cudaDeviceAvailable(nvinfer1::ILogger* logger);

}  // namespace trt_standin
