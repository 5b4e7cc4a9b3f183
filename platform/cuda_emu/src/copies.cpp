// Copies and fills on the emulated device: plain host copies after the pointers are checked against the kind.
#include <cstring>

#include "cuda_emu/device.h"
#include "emu_state.h"

namespace cuda_emu {
namespace {

// The device that owns a checked range: none for host or pinned memory and for empty ranges.
constexpr int kNoDevice = -1;

// A device-side range must lie in one device block (or a pinned block, which the device can reach);
// a host-side range must not lie in a device block. *owner is the device of a device block.
bool deviceSide(const void* ptr, std::size_t bytes, int* owner) {
  BlockInfo block{};
  if (bytes == 0) return true;
  if (!blockHolding(ptr, bytes, &block)) return false;
  *owner = block.device;
  return true;
}

bool hostSide(const void* ptr, std::size_t bytes) {
  BlockInfo block{};
  return bytes == 0 || !blockHolding(ptr, 1, &block) || block.kind == BlockKind::Pinned;
}

// Inferred from the pointer: any memory, but a range that starts in a block must stay in it.
bool anySide(const void* ptr, std::size_t bytes, int* owner) {
  BlockInfo block{};
  return bytes == 0 || !blockHolding(ptr, 1, &block) || deviceSide(ptr, bytes, owner);
}

bool sidesMatch(void* dst, const void* src, std::size_t dstBytes, std::size_t srcBytes, cudaMemcpyKind kind,
                int* dstOwner, int* srcOwner) {
  switch (kind) {
    case cudaMemcpyHostToHost:
      return hostSide(dst, dstBytes) && hostSide(src, srcBytes);
    case cudaMemcpyHostToDevice:
      return deviceSide(dst, dstBytes, dstOwner) && hostSide(src, srcBytes);
    case cudaMemcpyDeviceToHost:
      return hostSide(dst, dstBytes) && deviceSide(src, srcBytes, srcOwner);
    case cudaMemcpyDeviceToDevice:
      return deviceSide(dst, dstBytes, dstOwner) && deviceSide(src, srcBytes, srcOwner);
    case cudaMemcpyDefault:
      return anySide(dst, dstBytes, dstOwner) && anySide(src, srcBytes, srcOwner);
  }
  return false;
}

// Memory of another device is refused, but for a copy between the memories of two devices one of which is
// current: a peer copy, which unified addressing allows.
cudaError_t checkOwners(const char* call, int dstOwner, int srcOwner) {
  const int current = cudaEmuCurrentDevice();
  const bool peer = dstOwner != kNoDevice && srcOwner != kNoDevice && dstOwner != srcOwner;
  if (peer && (dstOwner == current || srcOwner == current)) return cudaSuccess;
  if (dstOwner != kNoDevice && dstOwner != current) return foreignMemory(call, dstOwner);
  if (srcOwner != kNoDevice && srcOwner != current) return foreignMemory(call, srcOwner);
  return cudaSuccess;
}

cudaError_t check(const char* call, void* dst, const void* src, std::size_t dstBytes, std::size_t srcBytes,
                  cudaMemcpyKind kind) {
  if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDefault) return cudaErrorInvalidMemcpyDirection;
  if (cudaError_t err = requireDevice()) return err;
  int dstOwner = kNoDevice;
  int srcOwner = kNoDevice;
  if ((dstBytes != 0 && (dst == nullptr || src == nullptr)) ||
      !sidesMatch(dst, src, dstBytes, srcBytes, kind, &dstOwner, &srcOwner))
    return cudaErrorInvalidValue;
  return checkOwners(call, dstOwner, srcOwner);
}

// Bytes spanned by height rows of width bytes at the given pitch.
std::size_t span(std::size_t pitch, std::size_t width, std::size_t height) {
  return height == 0 ? 0 : pitch * (height - 1) + width;
}

cudaError_t copy2D(const char* call, void* dst, size_t dpitch, const void* src, size_t spitch, size_t width,
                   size_t height, cudaMemcpyKind kind) {
  if (width > dpitch || width > spitch) return record(cudaErrorInvalidPitchValue);
  const std::size_t dstBytes = width == 0 ? 0 : span(dpitch, width, height);
  const std::size_t srcBytes = width == 0 ? 0 : span(spitch, width, height);
  if (cudaError_t err = check(call, dst, src, dstBytes, srcBytes, kind)) return record(err);
  for (std::size_t row = 0; row < height && width != 0; ++row)
    std::memmove(static_cast<char*>(dst) + row * dpitch, static_cast<const char*>(src) + row * spitch, width);
  return cudaSuccess;
}

cudaError_t fill(const char* call, void* devPtr, int value, std::size_t pitch, std::size_t width, std::size_t height) {
  if (width > pitch) return record(cudaErrorInvalidValue);
  if (cudaError_t err = requireDevice()) return record(err);
  int owner = kNoDevice;
  if (width != 0 && height != 0 && !deviceSide(devPtr, span(pitch, width, height), &owner))
    return record(cudaErrorInvalidValue);
  if (cudaError_t err = checkOwners(call, owner, kNoDevice)) return record(err);
  for (std::size_t row = 0; row < height && width != 0; ++row)
    std::memset(static_cast<char*>(devPtr) + row * pitch, value, width);
  return cudaSuccess;
}

}  // namespace
}  // namespace cuda_emu

extern "C" {

cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, cudaMemcpyKind kind) {
  if (cudaError_t err = cuda_emu::check("cudaMemcpy", dst, src, count, count, kind)) return cuda_emu::record(err);
  if (count != 0) std::memmove(dst, src, count);
  return cudaSuccess;
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, cudaMemcpyKind kind, cudaStream_t) {
  return cudaMemcpy(dst, src, count, kind);
}

cudaError_t cudaMemcpy2D(void* dst, size_t dpitch, const void* src, size_t spitch, size_t width, size_t height,
                         cudaMemcpyKind kind) {
  return cuda_emu::copy2D("cudaMemcpy2D", dst, dpitch, src, spitch, width, height, kind);
}

cudaError_t cudaMemcpy2DAsync(void* dst, size_t dpitch, const void* src, size_t spitch, size_t width, size_t height,
                              cudaMemcpyKind kind, cudaStream_t) {
  return cuda_emu::copy2D("cudaMemcpy2DAsync", dst, dpitch, src, spitch, width, height, kind);
}

cudaError_t cudaMemset(void* devPtr, int value, size_t count) {
  return cuda_emu::fill("cudaMemset", devPtr, value, count, count, 1);
}

cudaError_t cudaMemsetAsync(void* devPtr, int value, size_t count, cudaStream_t) {
  return cuda_emu::fill("cudaMemsetAsync", devPtr, value, count, count, 1);
}

cudaError_t cudaMemset2D(void* devPtr, size_t pitch, int value, size_t width, size_t height) {
  return cuda_emu::fill("cudaMemset2D", devPtr, value, pitch, width, height);
}

cudaError_t cudaMemset2DAsync(void* devPtr, size_t pitch, int value, size_t width, size_t height, cudaStream_t) {
  return cuda_emu::fill("cudaMemset2DAsync", devPtr, value, pitch, width, height);
}

// A __constant__ or __device__ variable is its host shadow on the emulated device.
cudaError_t cudaMemcpyToSymbol(const void* symbol, const void* src, size_t count, size_t offset, cudaMemcpyKind) {
  if (symbol == nullptr || (count != 0 && src == nullptr)) return cuda_emu::record(cudaErrorInvalidValue);
  if (count != 0) std::memmove(const_cast<char*>(static_cast<const char*>(symbol)) + offset, src, count);
  return cudaSuccess;
}

cudaError_t cudaMemcpyFromSymbol(void* dst, const void* symbol, size_t count, size_t offset, cudaMemcpyKind) {
  if (symbol == nullptr || (count != 0 && dst == nullptr)) return cuda_emu::record(cudaErrorInvalidValue);
  if (count != 0) std::memmove(dst, static_cast<const char*>(symbol) + offset, count);
  return cudaSuccess;
}

}  // extern "C"
