// Stand-in for the TensorRT 7.2 runtime: engines, execution contexts and deserialisation.
#pragma once

#include "NvInferRuntimeCommon.h"

namespace nvinfer1 {

class IExecutionContext;

class ICudaEngine {
 public:
  virtual int getNbBindings() const = 0;
  // -1 when the engine has no binding of that name.
  virtual int getBindingIndex(const char* name) const = 0;
  virtual const char* getBindingName(int bindingIndex) const = 0;
  virtual bool bindingIsInput(int bindingIndex) const = 0;
  // Dimensions as built; -1 marks a dimension chosen at run time.
  virtual Dims getBindingDimensions(int bindingIndex) const = 0;
  virtual DataType getBindingDataType(int bindingIndex) const = 0;
  virtual int getNbOptimizationProfiles() const = 0;
  virtual Dims getProfileDimensions(int bindingIndex, int profileIndex, OptProfileSelector select) const = 0;
  virtual bool hasImplicitBatchDimension() const = 0;
  virtual IHostMemory* serialize() const = 0;
  virtual IExecutionContext* createExecutionContext() = 0;
  virtual void destroy() = 0;

 protected:
  virtual ~ICudaEngine() = default;
};

class IExecutionContext {
 public:
  // False when the dimensions lie outside the optimisation profile or the binding is not an input.
  virtual bool setBindingDimensions(int bindingIndex, Dims dimensions) = 0;
  // Inputs: as last set (the built dimensions before). Outputs: worked out from the input dimensions;
  // -1 in the first dimension while an input is not fully specified.
  virtual Dims getBindingDimensions(int bindingIndex) const = 0;
  virtual bool allInputDimensionsSpecified() const = 0;
  // Runs the network synchronously on the device buffers of every binding, in binding order.
  virtual bool executeV2(void* const* bindings) = 0;
  virtual const ICudaEngine& getEngine() const = 0;
  virtual void destroy() = 0;

 protected:
  virtual ~IExecutionContext() = default;
};

class IRuntime {
 public:
  // Null when the blob is not an engine of this library version or is damaged.
  virtual ICudaEngine* deserializeCudaEngine(const void* blob, std::size_t size, IPluginFactory* pluginFactory) = 0;
  virtual void destroy() = 0;

 protected:
  virtual ~IRuntime() = default;
};

}  // namespace nvinfer1

extern "C" void* createInferRuntime_INTERNAL(void* logger, int version);

namespace nvinfer1 {

// Null without a CUDA device.
inline IRuntime* createInferRuntime(ILogger& logger) {
  return static_cast<IRuntime*>(createInferRuntime_INTERNAL(&logger, NV_TENSORRT_VERSION));
}

}  // namespace nvinfer1
