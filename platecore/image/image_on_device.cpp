/*
 * Leaves an image where it is when the target device can read it, and otherwise builds a copy
 * there. In both cases view_ owns nothing; only copy_ is freed at the end, and it stays null when
 * no copy was made.
 */
#include "image/image_on_device.h"

#include "image/cuda_check.h"
#include "image/cuda_device_scope.h"

#include <cuda_runtime_api.h>

#include <cstddef>

namespace ZorvanNumbers {

int deviceOfMemory(const void* pointer) {
  cudaPointerAttributes attributes{};
  if (cudaPointerGetAttributes(&attributes, pointer) != cudaSuccess) {
    // Clears the error the failed query recorded, so a later cudaGetLastError does not report it.
    cudaGetLastError();
    return -1;
  }
  return attributes.type == cudaMemoryTypeDevice ? attributes.device : -1;
}

ImageOnDevice::ImageOnDevice(const GpuImageBuffer& image, int device)
    : view_(image.rows, image.cols, image.type, image.data, image.step), device_(device) {
  if (image.data == nullptr || image.rows <= 0 || image.cols <= 0) return;
  const int owner = deviceOfMemory(image.data);
  if (owner < 0 || owner == device) return;
  const std::size_t rowBytes = static_cast<std::size_t>(image.cols) * GpuImageBuffer::elementSize(image.type);
  // Selects the target device for the allocation, because cudaMalloc allocates on the current one.
  const CudaDeviceScope onDevice(device);
  cudaCheck(cudaMalloc(&copy_, image.step * static_cast<std::size_t>(image.rows)));
  // Row by row: the padding after the last row need not be the owner's memory.
  cudaCheck(cudaMemcpy2D(copy_, image.step, image.data, image.step, rowBytes, static_cast<std::size_t>(image.rows),
                         cudaMemcpyDeviceToDevice));
  view_ = GpuImageBuffer(image.rows, image.cols, image.type, copy_, image.step);
}

ImageOnDevice::~ImageOnDevice() { freeDeviceMemory(copy_, device_); }

}  // namespace ZorvanNumbers
