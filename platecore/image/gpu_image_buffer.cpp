/*
 * Keeps the geometry of device images and the ownership of their memory in step. Copying
 * duplicates the description and adds a share when the source owns memory; release takes one share
 * away and frees the memory when none is left. create either relabels the current memory or runs
 * release and then allocate, which starts a new count at 1.
 */
#include "image/gpu_image_buffer.h"

#include "api/global_logger.h"
#include "image/cuda_device_scope.h"

#include <cuda_runtime_api.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace ZorvanNumbers {
namespace {

std::size_t packedStep(int cols, int type) {
  return static_cast<std::size_t>(cols) * GpuImageBuffer::elementSize(type);
}

}  // namespace

// The depth sits in the low three bits and the channel count minus one above them. CV_32FC3 is 21:
// 21 >> 3 gives 2, so 3 channels, and 21 & 7 gives 5, so 4 bytes each and 12 bytes a pixel.
std::size_t GpuImageBuffer::elementSize(int type) {
  const std::size_t channels = static_cast<std::size_t>((type >> 3) & 511) + 1;
  static constexpr std::size_t kDepthBytes[8] = {1, 1, 2, 2, 4, 4, 8, 2};
  return channels * kDepthBytes[type & 7];
}

GpuImageBuffer::GpuImageBuffer(int rows_, int cols_, int type_, void* data_, std::size_t step_)
    : rows(rows_),
      cols(cols_),
      step(step_ != 0 ? step_ : packedStep(cols_, type_)),
      data(data_),
      type(type_),
      width(cols_),
      height(rows_) {}

GpuImageBuffer::GpuImageBuffer(cv::Size size_, int type_, void* data_, std::size_t step_)
    : GpuImageBuffer(size_.height, size_.width, type_, data_, step_) {}

// No move constructor is declared, so constructing from std::move of an owning image also lands
// here and adds a share instead of taking it over.
GpuImageBuffer::GpuImageBuffer(const GpuImageBuffer& other)
    : rows(other.rows),
      cols(other.cols),
      step(other.step),
      data(other.data),
      type(other.type),
      width(other.width),
      height(other.height),
      owns(other.owns),
      refcount(other.refcount),
      device(other.device) {
  if (owns && refcount != nullptr) ++*refcount;
}

void GpuImageBuffer::viewOf(const GpuImageBuffer& other) {
  rows = other.rows;
  cols = other.cols;
  step = other.step;
  data = other.data;
  type = other.type;
  width = other.width;
  height = other.height;
  device = other.device;
}

GpuImageBuffer& GpuImageBuffer::operator=(const GpuImageBuffer& other) {
  if (this == &other) return *this;
  if (other.owns && other.refcount != nullptr) ++*other.refcount;
  release();  // our previous share would otherwise be lost
  viewOf(other);
  owns = other.owns;
  refcount = other.refcount;
  return *this;
}

GpuImageBuffer& GpuImageBuffer::operator=(GpuImageBuffer&& other) noexcept {
  // Without this test a self-move would release the very share it is meant to keep.
  if (this == &other) return *this;
  release();
  viewOf(other);
  owns = std::exchange(other.owns, false);
  refcount = std::exchange(other.refcount, nullptr);
  return *this;
}

GpuImageBuffer::~GpuImageBuffer() {
  if (owns) release();
}

void GpuImageBuffer::create(cv::Size size_, int type_) {
  if (size_.width == width && size_.height == height && type_ == type) return;

  // Measured before the fields change, from the current description rather than the original
  // allocation. A 640 x 480 BGRA image holds 1228800 bytes, so turning it grey (307200) reuses the
  // memory, but growing it afterwards is compared with 307200 and allocates again. Row padding is
  // not counted.
  const std::size_t oldBytes = elementSize(type) * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  width = cols = size_.width;
  height = rows = size_.height;
  type = type_;
  step = packedStep(width, type);
  if (oldBytes >= step * static_cast<std::size_t>(height)) return;

  if (owns) release();
  allocate(step * static_cast<std::size_t>(height));
}

// Overwrites the address and count without releasing them, so an owning image must give up its
// share first, as create does.
void GpuImageBuffer::allocate(std::size_t bytes) {
  void* memory = nullptr;
  int current = -1;
  cudaError_t status = cudaGetDevice(&current);
  if (status == cudaSuccess) status = cudaMalloc(&memory, bytes);
  if (status != cudaSuccess) {
    // Nothing is owned after a failed allocation, so nothing is freed later.
    data = nullptr;
    owns = false;
    refcount = nullptr;
    logAndThrow("GpuImageBuffer: cudaMalloc of " + std::to_string(bytes) +
                " bytes failed: " + cudaGetErrorString(status));
  }
  data = memory;
  owns = true;
  refcount = new int(1);
  device = current;
}

void GpuImageBuffer::release() {
  if (!owns) return;
  // Cleared before anything else, so a second call, or the destructor after an explicit release,
  // does nothing.
  owns = false;
  if (refcount != nullptr) {
    const int left = --*refcount;
    if (left == 0) delete refcount;
    refcount = nullptr;
    if (left > 0) return;
  }
  // On the allocation's device, whichever device the releasing thread has selected.
  freeDeviceMemory(data, device);
}

void GpuImageBuffer::download(cv::Mat& destination) const {
  // For 8-bit pixels this is how many whole pixels fit in a device row, padding included: a BGR
  // step of 4096 gives 1365 columns, hence host rows of 4095 bytes.
  const int hostCols = static_cast<int>(step / static_cast<std::size_t>(channels()));
  const bool reusable = destination.dims == 2 && destination.rows == height && destination.cols == hostCols &&
                        destination.type() == type && destination.data != nullptr && destination.isContinuous();
  if (!reusable) destination.create(height, hostCols, type);

  const std::size_t bytes = step * static_cast<std::size_t>(rows);
  if (bytes != 0) {
    // Host rows are whole pixels: a device step that is not (a BGR frame with 4096-byte rows) gives
    // shorter host rows, so the rows are then copied one by one.
    const std::size_t hostStep = destination.step[0];
    const cudaError_t status = hostStep == step
                                   ? cudaMemcpy(destination.data, data, bytes, cudaMemcpyDeviceToHost)
                                   : cudaMemcpy2D(destination.data, hostStep, data, step, std::min(hostStep, step),
                                                  static_cast<std::size_t>(rows), cudaMemcpyDeviceToHost);
    if (status != cudaSuccess) {
      logAndThrow("GpuImageBuffer: download of " + std::to_string(bytes) +
                  " bytes failed: " + cudaGetErrorString(status));
    }
  }
  // Cuts the padding columns off without copying; the view shares the host matrix's memory.
  destination = destination(cv::Rect(0, 0, width, height));
}

}  // namespace ZorvanNumbers
