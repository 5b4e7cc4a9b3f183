#include "gpu/gpu_batch_pipeline.h"

#include <cuda_runtime_api.h>

#include "api/global_logger.h"

namespace ZorvanNumbers {

std::unique_ptr<GpuBatchPipeline> createGpuBatchPipeline(NNList& /*list*/) {
    int devices = 0;
    if (cudaGetDeviceCount(&devices) != cudaSuccess || devices == 0) {
        cudaGetLastError();  // clear the sticky error of a machine without a driver
        logAndThrow("NVIDIA backend needs a CUDA device, but none was found");
    }
    logAndThrow("NVIDIA backend needs the GPU processor, which is not part of this build");
}

}  // namespace ZorvanNumbers
