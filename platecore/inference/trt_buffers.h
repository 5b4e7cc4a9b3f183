#pragma once

// The memory of every binding of a TensorRT engine: a device half (the bindings handed to TensorRT)
// and a page-locked host half of the same size, allocated once for the dimensions the execution
// context holds when the manager is made.

#include "inference/device_memory.h"

#include <NvInferRuntime.h>
#include <cuda_runtime_api.h>

#include <memory>
#include <string>
#include <vector>

namespace samplesCommon {

// Destroys TensorRT objects held in smart pointers.
struct InferDeleter {
  template <class T>
  void operator()(T* object) const {
    if (object != nullptr) object->destroy();
  }
};

struct BindingBuffer {
  BindingBuffer(std::size_t count, nvinfer1::DataType type) : deviceHalf(count, type), hostHalf(count, type) {}
  ~BindingBuffer() { hostHalf = ZorvanNumbers::PinnedHostBuffer(hostHalf.type); }  // host half goes first

  ZorvanNumbers::GpuMemoryBuffer deviceHalf;
  ZorvanNumbers::PinnedHostBuffer hostHalf;
};

class BufferManager {
 public:
  // One buffer per binding, sized by the context's current binding dimensions (a first dimension of
  // -1 stands for `batchSize`).
  BufferManager(std::shared_ptr<nvinfer1::ICudaEngine> engine, const int& batchSize, bool explicitBatch,
                const std::shared_ptr<nvinfer1::IExecutionContext>& context);

  // Device to host for every output binding; host to device for every input binding.
  void copyOutputToHost(bool explicitBatch, const nvinfer1::IExecutionContext& context, int batchSize);
  void copyInputToDevice(bool explicitBatch, const nvinfer1::IExecutionContext& context, int batchSize);

  // The copy loop behind both: the bytes of each binding's current dimensions, checked against the
  // buffer; a shortfall is logged and thrown, a CUDA failure ends the process.
  void memcpyBuffers(bool copyInput, bool deviceToHost, bool async, bool explicitBatch,
                     const nvinfer1::IExecutionContext& context, int batchSize, cudaStream_t stream = nullptr);

  // The binding's buffer of that name; null when the engine has none.
  BindingBuffer* buffer(const std::string& name);

  std::vector<void*>& getDeviceBindings() { return deviceBindings; }

 private:
  std::shared_ptr<nvinfer1::ICudaEngine> engine;
  std::vector<std::unique_ptr<BindingBuffer>> bindingBuffers;
  std::vector<void*> deviceBindings;
};

// Elements of the dimensions; a negative dimension counts as `negativeAs`.
std::size_t volume(const nvinfer1::Dims& dims, int negativeAs = 0);

}  // namespace samplesCommon
