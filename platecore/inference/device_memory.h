#pragma once

// Owned blocks of device memory (GpuMemoryBuffer: cudaMalloc/cudaFree) and of page-locked host memory
// (PinnedHostBuffer: cudaMallocHost/cudaFreeHost), counted in elements of a TensorRT data type. Device
// memory is allocated on the calling thread's current device and freed on that device, from any thread.
// Resizing keeps the capacity when it suffices and never keeps the contents; a failed allocation
// throws std::bad_alloc; an unknown data type throws std::runtime_error "Invalid DataType.".

#include <NvInferRuntimeCommon.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace ZorvanNumbers {

// Bytes of one element: 4 for kFLOAT and kINT32, 2 for kHALF, 1 for kINT8 and kBOOL.
std::size_t dataTypeSize(nvinfer1::DataType type);

// allocate sets *device to the device the memory belongs to (-1 for host memory); release takes it back,
// logging a failure instead of ending the process (it runs in destructors).
struct DeviceAllocator {
  static bool allocate(void** ptr, std::size_t bytes, std::int32_t* device);
  static void release(void* ptr, std::int32_t device);
};

struct PinnedHostAllocator {
  static bool allocate(void** ptr, std::size_t bytes, std::int32_t* device);
  static void release(void* ptr, std::int32_t device);
};

template <class Allocator>
class GenericBuffer {
 public:
  explicit GenericBuffer(nvinfer1::DataType type = nvinfer1::DataType::kFLOAT) : type(type) {}

  GenericBuffer(std::size_t count, nvinfer1::DataType type) : count(count), capacity(count), type(type) {
    if (!Allocator::allocate(&data, byteSize(), &device)) throw std::bad_alloc();
  }

  GenericBuffer(GenericBuffer&& other) noexcept
      : count(other.count), capacity(other.capacity), type(other.type), data(other.data), device(other.device) {
    other.count = other.capacity = 0;
    other.data = nullptr;
  }

  GenericBuffer& operator=(GenericBuffer&& other) noexcept {
    if (this != &other) {
      Allocator::release(data, device);
      count = other.count;
      capacity = other.capacity;
      type = other.type;
      data = other.data;
      device = other.device;
      other.count = other.capacity = 0;
      other.data = nullptr;
    }
    return *this;
  }

  GenericBuffer(const GenericBuffer&) = delete;
  GenericBuffer& operator=(const GenericBuffer&) = delete;

  ~GenericBuffer() { Allocator::release(data, device); }

  std::size_t size() const { return count; }
  std::size_t byteSize() const { return count * dataTypeSize(type); }
  std::size_t byteCapacity() const { return capacity * dataTypeSize(type); }
  void* get() { return data; }
  const void* get() const { return data; }

  void resize(std::size_t newCount) {
    count = newCount;
    if (capacity < newCount) {
      Allocator::release(data, device);
      data = nullptr;
      capacity = 0;
      if (!Allocator::allocate(&data, newCount * dataTypeSize(type), &device)) throw std::bad_alloc();
      capacity = newCount;
    }
  }

  std::uint64_t count = 0;
  std::uint64_t capacity = 0;
  nvinfer1::DataType type;
  void* data = nullptr;
  std::int32_t device = -1;  // the device of `data`
};

using GpuMemoryBuffer = GenericBuffer<DeviceAllocator>;
using PinnedHostBuffer = GenericBuffer<PinnedHostAllocator>;

}  // namespace ZorvanNumbers
