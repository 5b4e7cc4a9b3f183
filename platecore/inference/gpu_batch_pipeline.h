#pragma once

// The GPU batch pipeline of an engine built for NVIDIA, as the network list sees it: a worker that
// batches frames of every GPU recogniser of the engine and runs the plate networks on the device.
// The engine's builder creates it stopped, before the containers are loaded; the list starts it once
// the plate networks and the corner network are loaded, and destroys it before its containers.

namespace ZorvanNumbers {

class GpuBatchPipeline {
 public:
    virtual ~GpuBatchPipeline() = default;
    // Starts the worker.
    virtual void start() = 0;
    // Stops the worker and joins it.
    virtual void stop() = 0;
};

}  // namespace ZorvanNumbers
