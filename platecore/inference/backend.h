#pragma once

// The interface behind which a network container runs its network. A back end takes its network
// from the enciphered model files and runs it on a blob: a four-dimensional cv::Mat of 32-bit floats
// in N, C, H, W order, made by the caller.
//
// Back ends are not reentrant: callers serialise forward passes (the container's forward lock).

#include "api/enums.h"
#include "inference/net_params.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZorvanNumbers {

class Backend {
 public:
  virtual ~Backend();

  // Runs the network on a host blob and appends the host outputs to `outputs`.
  virtual void forward(const cv::Mat& blob, std::vector<cv::Mat>& outputs) = 0;

  // Runs the network on an input the caller already wrote into the back end's device input buffer
  // (dimensions N, C, H, W); `outputs` receive copies. Only the TensorRT back end supports it; the
  // others log and throw "Backend <name> does not support method: forwardDevice".
  virtual void forwardDevice(const std::vector<std::int32_t>& dims, std::vector<cv::Mat>& outputs);

  // As forwardDevice, but the outputs share the back end's host buffers until the next run.
  virtual void forwardDeviceUnsafeOutput(const std::vector<std::int32_t>& dims, std::vector<cv::Mat>& outputs);

  // Device address of the input buffer.
  virtual void* getInputData();

  bool loaded = false;                                   // the network is ready to run
  NNPreferredBackend kind = NNPreferredBackend::NVIDIA;  // what this back end is; read only when loaded
  NetParams params;                                      // the parameters it was built from

 protected:
  explicit Backend(const NetParams& params);

  // The plain bytes of the network file `relativePath` of the parameters' networks directory
  // (readNetworkFile, with its errors), held as long as this back end lives so that every other load of
  // the same file shares them instead of deciphering it again.
  const std::string& networkFile(const std::string& relativePath);

 private:
  std::vector<std::shared_ptr<const std::string>> networkFiles_;
};

}  // namespace ZorvanNumbers
