// Stand-in for the TensorRT 7.2 builder: network definitions, builder configurations and profiles.
#pragma once

#include "NvInferRuntime.h"

namespace nvinfer1 {

class ITensor {
 public:
  virtual const char* getName() const = 0;
  virtual Dims getDimensions() const = 0;
  virtual DataType getType() const = 0;

 protected:
  virtual ~ITensor() = default;
};

enum class NetworkDefinitionCreationFlag : int32_t { kEXPLICIT_BATCH = 0, kEXPLICIT_PRECISION = 1 };
using NetworkDefinitionCreationFlags = uint32_t;

// Filled by the ONNX parser.
class INetworkDefinition {
 public:
  virtual int getNbInputs() const = 0;
  virtual ITensor* getInput(int index) const = 0;
  virtual int getNbOutputs() const = 0;
  virtual ITensor* getOutput(int index) const = 0;
  virtual bool hasImplicitBatchDimension() const = 0;
  virtual void destroy() = 0;

 protected:
  virtual ~INetworkDefinition() = default;
};

class IOptimizationProfile {
 public:
  virtual bool setDimensions(const char* inputName, OptProfileSelector select, Dims dims) = 0;
  virtual Dims getDimensions(const char* inputName, OptProfileSelector select) const = 0;
  virtual bool isValid() const = 0;

 protected:
  virtual ~IOptimizationProfile() = default;
};

enum class BuilderFlag : int32_t { kFP16 = 0, kINT8 = 1, kDEBUG = 2, kGPU_FALLBACK = 3, kSTRICT_TYPES = 4, kREFIT = 5 };

class IBuilderConfig {
 public:
  virtual void setMaxWorkspaceSize(std::size_t workspaceSize) = 0;
  virtual std::size_t getMaxWorkspaceSize() const = 0;
  virtual void setFlag(BuilderFlag builderFlag) = 0;
  virtual bool getFlag(BuilderFlag builderFlag) const = 0;
  // The index of the profile, or -1 when it is not valid.
  virtual int addOptimizationProfile(const IOptimizationProfile* profile) = 0;
  virtual int getNbOptimizationProfiles() const = 0;
  virtual void destroy() = 0;

 protected:
  virtual ~IBuilderConfig() = default;
};

class IBuilder {
 public:
  virtual void setMaxBatchSize(int batchSize) = 0;
  virtual int getMaxBatchSize() const = 0;
  virtual INetworkDefinition* createNetworkV2(NetworkDefinitionCreationFlags flags) = 0;
  virtual IBuilderConfig* createBuilderConfig() = 0;
  // Owned by the builder.
  virtual IOptimizationProfile* createOptimizationProfile() = 0;
  // Null when the network or the configuration cannot make an engine; the reason goes to the logger.
  virtual ICudaEngine* buildEngineWithConfig(INetworkDefinition& network, IBuilderConfig& config) = 0;
  virtual void destroy() = 0;

 protected:
  virtual ~IBuilder() = default;
};

}  // namespace nvinfer1

extern "C" void* createInferBuilder_INTERNAL(void* logger, int version);

namespace nvinfer1 {

// Null without a CUDA device.
inline IBuilder* createInferBuilder(ILogger& logger) {
  return static_cast<IBuilder*>(createInferBuilder_INTERNAL(&logger, NV_TENSORRT_VERSION));
}

}  // namespace nvinfer1
