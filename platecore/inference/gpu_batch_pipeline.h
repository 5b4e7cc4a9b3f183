#pragma once

// The GPU batch pipeline of an engine built for NVIDIA, as the network list sees it: a worker that
// batches frames of every GPU recogniser of the engine and runs the plate networks on the device.
// The network list creates it stopped, before its containers are loaded, starts it once the plate
// networks and the corner network are loaded, and destroys it before its containers.

#include "api/export.h"

#include <memory>

namespace ZorvanNumbers {

class NNList;

class PLATECORE_API GpuBatchPipeline {
 public:
    virtual ~GpuBatchPipeline();
    // Starts the worker.
    virtual void start() = 0;
    // Stops the worker and joins it.
    virtual void stop() = 0;
};

// Creates the pipeline of `list`, stopped; it refers to the list's plate containers, OCR list and
// countries. Throws std::runtime_error (logged) without a CUDA device. Defined with the GPU
// processor.
std::unique_ptr<GpuBatchPipeline> createGpuBatchPipeline(NNList& list);

}  // namespace ZorvanNumbers
