/*
 * Checks that the machine has a CUDA device and that the list's device number is one of them
 * before it builds the GPU processor, so a wrong set-up fails here with a clear message.
 */
#include "gpu/gpu_batch_pipeline_maker.h"

#include <cuda_runtime_api.h>

#include <string>

#include "api/global_logger.h"
#include "gpu/gpu_processor.h"

namespace ZorvanNumbers {

std::unique_ptr<GpuBatchPipeline> createGpuBatchPipeline(NNList& list) {
  int devices = 0;
  if (cudaGetDeviceCount(&devices) != cudaSuccess || devices == 0) {
    cudaGetLastError();  // clear the sticky error of a machine without a driver
    logAndThrow("NVIDIA backend needs a CUDA device, but none was found");
  }
  // With two devices 0 and 1 pass, while -1 and 2 are refused.
  if (list.device < 0 || list.device >= devices) {
    logAndThrow("NVIDIA backend needs CUDA device " + std::to_string(list.device) + ", but the machine has " +
                std::to_string(devices));
  }
  return std::make_unique<gpu::GPUProcessor>(list.plateDetectorNet, list.fourPointsNet, list.plateTypeNet, list.ocrNets,
                                             list.countries, list.device);
}

}  // namespace ZorvanNumbers
