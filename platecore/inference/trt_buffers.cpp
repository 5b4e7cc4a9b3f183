/*
 * Allocates paired device and host memory for each engine binding and copies between the halves
 * before and after a run. Sizes are fixed in the constructor from the context's dimensions at that
 * moment, while each copy uses the dimensions current at the call. The context must therefore hold
 * its largest shape at construction, and smaller runs then move only the bytes they need.
 */
#include "inference/trt_buffers.h"

#include "api/global_logger.h"
#include "image/cuda_check.h"

#include <cuda_runtime_api.h>

namespace samplesCommon {

// No dimensions give 1, and with the default `negativeAs` an unresolved dimension makes the whole
// product 0. For example, 2 x 3 x 24 x 94 gives 13536.
std::size_t volume(const nvinfer1::Dims& dims, int negativeAs) {
  std::size_t n = 1;
  for (int i = 0; i < dims.nbDims; ++i) n *= static_cast<std::size_t>(dims.d[i] < 0 ? negativeAs : dims.d[i]);
  return n;
}

BufferManager::BufferManager(std::shared_ptr<nvinfer1::ICudaEngine> engine, const int& batchSize, bool explicitBatch,
                             const std::shared_ptr<nvinfer1::IExecutionContext>& context)
    : engine(std::move(engine)) {
  // The parameter `engine` has been moved from by now, hence `this->engine` for the member.
  for (int i = 0; i < this->engine->getNbBindings(); ++i) {
    nvinfer1::Dims dims = context->getBindingDimensions(i);
    if (dims.nbDims > 0 && dims.d[0] == -1) dims.d[0] = batchSize;
    // With an explicit batch the first dimension already counts the images; otherwise the batch is
    // multiplied in. A binding of -1 x 3 x 24 x 94 with `batchSize` 8 and an explicit batch gets 8
    // * 6768 = 54144 elements.
    const std::size_t count = volume(dims) * (explicitBatch ? 1 : static_cast<std::size_t>(batchSize));
    auto buffer = std::make_unique<BindingBuffer>(count, this->engine->getBindingDataType(i));
    // The raw pointer is taken before the move empties `buffer`. It stays valid because
    // `bindingBuffers` owns the object on the heap, and its position equals the binding index, as
    // TensorRT expects.
    deviceBindings.push_back(buffer->deviceHalf.get());
    bindingBuffers.push_back(std::move(buffer));
  }
}

void BufferManager::copyOutputToHost(bool explicitBatch, const nvinfer1::IExecutionContext& context, int batch) {
  memcpyBuffers(false, true, false, explicitBatch, context, batch);
}

void BufferManager::copyInputToDevice(bool explicitBatch, const nvinfer1::IExecutionContext& context, int batch) {
  memcpyBuffers(true, false, false, explicitBatch, context, batch);
}

void BufferManager::memcpyBuffers(bool copyInput, bool deviceToHost, bool async, bool explicitBatch,
                                  const nvinfer1::IExecutionContext& context, int batch, cudaStream_t stream) {
  for (int i = 0; i < engine->getNbBindings(); ++i) {
    const nvinfer1::Dims dims = context.getBindingDimensions(i);
    if (dims.nbDims > 0 && dims.d[0] == -1) break;
    if (engine->bindingIsInput(i) != copyInput) continue;
    BindingBuffer& buffer = *bindingBuffers[static_cast<std::size_t>(i)];
    // `batch` matters only without an explicit batch, so callers with one may pass 0.
    const std::size_t bytes = volume(dims) * (explicitBatch ? 1 : static_cast<std::size_t>(batch)) *
                              ZorvanNumbers::dataTypeSize(buffer.hostHalf.type);
    // Checked before the copy, since the context may have been given a larger shape than the one
    // the buffers were sized for.
    if (bytes > buffer.deviceHalf.byteCapacity() || bytes > buffer.hostHalf.byteCapacity())
      ZorvanNumbers::logAndThrow("Binding " + std::string(engine->getBindingName(i)) + " needs " +
                                 std::to_string(bytes) + " bytes, more than its buffers hold (" +
                                 std::to_string(buffer.deviceHalf.byteCapacity()) + ")");
    void* dst = deviceToHost ? buffer.hostHalf.get() : buffer.deviceHalf.get();
    const void* src = deviceToHost ? buffer.deviceHalf.get() : buffer.hostHalf.get();
    const cudaMemcpyKind kind = deviceToHost ? cudaMemcpyDeviceToHost : cudaMemcpyHostToDevice;
    // The blocking form is the one both wrappers use; `stream` takes effect only with `async`,
    // where the caller must synchronise before reading the result.
    ZorvanNumbers::cudaCheck(async ? cudaMemcpyAsync(dst, src, bytes, kind, stream)
                                   : cudaMemcpy(dst, src, bytes, kind));
  }
}

BindingBuffer* BufferManager::buffer(const std::string& name) {
  // TensorRT answers an unknown name with a negative index.
  const int index = engine->getBindingIndex(name.c_str());
  return index < 0 ? nullptr : bindingBuffers[static_cast<std::size_t>(index)].get();
}

}  // namespace samplesCommon
