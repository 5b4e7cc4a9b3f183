#pragma once

// Creation of the GPU batch pipeline of an NVIDIA engine.

#include <memory>

#include "inference/gpu_batch_pipeline.h"
#include "inference/nn_list.h"

namespace ZorvanNumbers {

// Creates the pipeline of `list`, stopped; it refers to the list's plate containers, OCR list and
// countries: the GPU processor. Throws std::runtime_error (logged) without a CUDA device.
std::unique_ptr<GpuBatchPipeline> createGpuBatchPipeline(NNList& list);

}  // namespace ZorvanNumbers
