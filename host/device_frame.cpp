/*
 * Copies a planar host frame into one pitched CUDA allocation, with the luma rows first and the
 * interleaved chroma rows right below them. Construction is just a first refill, so both share the
 * allocation, the copies and the error handling. The two chroma planes are woven together in a
 * host buffer, then copied in one go.
 */
#include "device_frame.h"

#include <cuda_runtime_api.h>

#include <algorithm>
#include <string>
#include <vector>

#include "contract_views.h"
#include "host_error.h"
#include "planar_frame.h"

namespace ZorvanHost {

namespace {

// Clears CUDA's stored error before throwing, so a later cudaGetLastError does not report this
// failure again; the message uses the status passed in.
void Check(cudaError_t status, const char* what) {
  if (status != cudaSuccess) {
    cudaGetLastError();
    throw HostError(std::string("cannot put a frame on the device: ") + what + " failed (" +
                    cudaGetErrorString(status) + ")");
  }
}

}  // namespace

bool DeviceFrame::DeviceAvailable() {
  int count = 0;
  const bool available = cudaGetDeviceCount(&count) == cudaSuccess && count > 0;
  cudaGetLastError();
  return available;
}

DeviceFrame::DeviceFrame(const PlanarFrame& planar) {
  try {
    Refill(planar);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the memory is freed here.
    cudaFree(data_);
    throw;
  }
}

void DeviceFrame::Refill(const PlanarFrame& planar) {
  timestamp_ = planar.GetTimestamp();
  ResetReleases();
  const uint32_t chromaWidth = planar.ChromaWidth();
  const uint32_t chromaRows = planar.ChromaHeight();
  if (data_ == nullptr || planar.GetWidth() != width_ || planar.GetHeight() != height_) {
    cudaFree(data_);
    // Nulled before the allocation below can throw, so the old block is not freed twice and the
    // next refill allocates again.
    data_ = nullptr;
    width_ = planar.GetWidth();
    height_ = planar.GetHeight();
    // Chroma can be the wider row: width 5 with chroma width 3 needs 6 bytes, not 5.
    const size_t rowBytes = std::max<size_t>(width_, size_t{2} * chromaWidth);
    void* data = nullptr;
    size_t pitch = 0;
    Check(cudaMallocPitch(&data, &pitch, rowBytes, static_cast<size_t>(height_) + chromaRows), "cudaMallocPitch");
    data_ = static_cast<uint8_t*>(data);
    pitch_ = static_cast<uint32_t>(pitch);
  }
  Check(cudaMemcpy2D(data_, pitch_, planar.GetPlane0(), planar.GetStride0(), width_, height_, cudaMemcpyHostToDevice),
        "the luma copy");
  chroma_.resize(size_t{2} * chromaWidth * chromaRows);
  for (uint32_t row = 0; row < chromaRows; ++row) {
    const uint8_t* cb = planar.GetPlane1() + static_cast<size_t>(row) * planar.GetStride1();
    const uint8_t* cr = planar.GetPlane2() + static_cast<size_t>(row) * planar.GetStride2();
    uint8_t* out = chroma_.data() + size_t{2} * chromaWidth * row;
    for (uint32_t column = 0; column < chromaWidth; ++column) {
      out[2 * column] = cb[column];
      out[2 * column + 1] = cr[column];
    }
  }
  // Chroma starts height_ full pitches in: pitch 2048 and height 1080 give byte 2211840.
  Check(cudaMemcpy2D(data_ + static_cast<size_t>(pitch_) * height_, pitch_, chroma_.data(), size_t{2} * chromaWidth,
                     size_t{2} * chromaWidth, chromaRows, cudaMemcpyHostToDevice),
        "the chroma copy");
}

DeviceFrame::~DeviceFrame() { cudaFree(data_); }

const void* DeviceFrame::QueryContract(const char* contractName) const {
  return const_cast<DeviceFrame*>(this)->QueryContract(contractName);
}

void* DeviceFrame::QueryContract(const char* contractName) {
  return FindView<ZKT8::IContract, ZKT8::MFF::IMediaFrame, ZKT8::MFF::ICompositeBuffer2>(this, contractName);
}

}  // namespace ZorvanHost
