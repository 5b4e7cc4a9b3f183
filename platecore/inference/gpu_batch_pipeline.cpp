#include "inference/gpu_batch_pipeline.h"

#include "api/global_logger.h"

#include <cuda_runtime_api.h>

namespace ZorvanNumbers {

GpuBatchPipeline::~GpuBatchPipeline() = default;

std::unique_ptr<GpuBatchPipeline> createGpuBatchPipeline(NNList& /*list*/) {
    int devices = 0;
    if (cudaGetDeviceCount(&devices) != cudaSuccess || devices == 0) {
        cudaGetLastError();  // clear the sticky error of a machine without a driver
        logAndThrow("NVIDIA backend needs a CUDA device, but none was found");
    }
    return nullptr;  // the batch pipeline is not part of this build yet: single networks run on TensorRT
}

}  // namespace ZorvanNumbers
