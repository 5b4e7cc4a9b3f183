// Engines, execution contexts and the runtime of the stand-in. A run copies the device bindings to
// the host, runs the model with OpenCV DNN and copies the outputs back to their device bindings.
#include <NvInferRuntime.h>
#include <cuda_runtime_api.h>

#include <memory>
#include <stdexcept>

#include "engine.h"
#include "onnx_runner.h"

namespace trt_standin {
namespace {

using nvinfer1::Dims;
using Severity = nvinfer1::ILogger::Severity;

// Multiplies the dimensions: 2x3x4 gives 24. A dimension of zero or -1 makes the result 0, so an
// unresolved shape matches no real output; nbDims of 0 gives 1.
std::size_t elementCount(const Dims& d) {
  std::size_t n = 1;
  for (int i = 0; i < d.nbDims; ++i) n *= d.d[i] > 0 ? static_cast<std::size_t>(d.d[i]) : 0;
  return n;
}

// Owns the serialised bytes; the pointer from data() is valid until destroy(), which deletes the
// object.
class HostMemory : public nvinfer1::IHostMemory {
 public:
  explicit HostMemory(std::string bytes) : bytes_(std::move(bytes)) {}
  // The interface asks for a mutable pointer from a const method, hence the cast.
  void* data() const override { return const_cast<char*>(bytes_.data()); }
  std::size_t size() const override { return bytes_.size(); }
  nvinfer1::DataType type() const override { return nvinfer1::DataType::kINT8; }
  void destroy() override { delete this; }

 private:
  std::string bytes_;
};

class Engine;

// Keeps references to the engine and its model, so the engine must be destroyed after its
// contexts. Each context has its own runner and therefore its own network state.
class Context : public nvinfer1::IExecutionContext {
 public:
  Context(const Engine& engine, const EngineModel& model, nvinfer1::ILogger* logger);
  bool setBindingDimensions(int bindingIndex, Dims dimensions) override;
  Dims getBindingDimensions(int bindingIndex) const override;
  bool allInputDimensionsSpecified() const override;
  bool executeV2(void* const* bindings) override;
  const nvinfer1::ICudaEngine& getEngine() const override;
  void destroy() override { delete this; }

 private:
  // Logs the message and returns false, so callers can report and leave in one statement.
  bool fail(const std::string& message) const {
    logTo(logger_, Severity::kERROR, message);
    return false;
  }
  // Needs every input dimension to be specified, because it may run the network to find the
  // shapes.
  void updateOutputDims();

  const Engine& engine_;
  const EngineModel& model_;
  nvinfer1::ILogger* logger_;
  std::unique_ptr<OnnxRunner> runner_;
  // Indexed like model_.bindings; inputs change through setBindingDimensions, outputs through
  // updateOutputDims.
  std::vector<Dims> dims_;  // current dimensions of every binding
};

class Engine : public nvinfer1::ICudaEngine {
 public:
  Engine(EngineModel model, nvinfer1::ILogger* logger) : model_(std::move(model)), logger_(logger) {
    std::vector<std::string> in, out;
    for (const Binding& b : model_.bindings) (b.isInput ? in : out).push_back(b.name);
    // Built only for the checks in its constructor and then dropped. An unreadable model thus
    // throws while the engine is made, not at the first context.
    OnnxRunner check(model_.onnx, in, out);
  }
  int getNbBindings() const override { return static_cast<int>(model_.bindings.size()); }
  int getBindingIndex(const char* name) const override {
    // A null name ends the loop before the first comparison and gives -1; of two equal names the
    // first one wins.
    for (std::size_t i = 0; name != nullptr && i < model_.bindings.size(); ++i)
      if (model_.bindings[i].name == name) return static_cast<int>(i);
    return -1;
  }
  const char* getBindingName(int i) const override { return valid(i) ? binding(i).name.c_str() : nullptr; }
  bool bindingIsInput(int i) const override { return valid(i) && binding(i).isInput; }
  Dims getBindingDimensions(int i) const override { return valid(i) ? binding(i).dims : Dims{}; }
  nvinfer1::DataType getBindingDataType(int i) const override {
    return valid(i) ? binding(i).type : nvinfer1::DataType::kFLOAT;
  }
  int getNbOptimizationProfiles() const override { return 1; }
  // Only inputs have a profile, and only profile 0 exists; other requests get an empty Dims. The
  // selector values 0, 1 and 2 index the array directly as MIN, OPT and MAX.
  Dims getProfileDimensions(int i, int profileIndex, nvinfer1::OptProfileSelector select) const override {
    const int s = static_cast<int>(select);
    if (!valid(i) || !binding(i).isInput || profileIndex != 0 || s < 0 || s > 2) return Dims{};
    return binding(i).profile[static_cast<std::size_t>(s)];
  }
  bool hasImplicitBatchDimension() const override { return false; }
  // The caller receives a new object and ends it with destroy().
  nvinfer1::IHostMemory* serialize() const override { return new HostMemory(serializeEngine(model_)); }
  nvinfer1::IExecutionContext* createExecutionContext() override {
    // Loading the model can throw; the exception is turned into a log line and a null result so
    // that it does not cross the interface.
    try {
      return new Context(*this, model_, logger_);
    } catch (const std::exception& e) {
      logTo(logger_, Severity::kERROR, std::string("createExecutionContext: ") + e.what());
      return nullptr;
    }
  }
  void destroy() override { delete this; }

  // binding() does no range check, so an index from outside must pass valid() first.
  bool valid(int i) const { return i >= 0 && static_cast<std::size_t>(i) < model_.bindings.size(); }
  const Binding& binding(int i) const { return model_.bindings[static_cast<std::size_t>(i)]; }

 private:
  EngineModel model_;
  nvinfer1::ILogger* logger_;
};

Context::Context(const Engine& engine, const EngineModel& model, nvinfer1::ILogger* logger)
    : engine_(engine), model_(model), logger_(logger) {
  std::vector<std::string> in, out;
  // Names are collected in binding order, which is what lets later code match runner inputs and
  // outputs to bindings by counting.
  for (const Binding& b : model_.bindings) {
    (b.isInput ? in : out).push_back(b.name);
    dims_.push_back(b.dims);
  }
  runner_ = std::make_unique<OnnxRunner>(model_.onnx, in, out);
  // A model with fixed input sizes gets its output dimensions here; one with -1 in an input gets
  // them once setBindingDimensions has filled the last gap.
  if (allInputDimensionsSpecified()) updateOutputDims();
}

bool Context::setBindingDimensions(int i, Dims dims) {
  if (!engine_.valid(i) || !engine_.binding(i).isInput)
    return fail("setBindingDimensions: binding " + std::to_string(i) + " is not an input");
  const Binding& b = engine_.binding(i);
  if (dims.nbDims != b.dims.nbDims)
    return fail("setBindingDimensions: " + b.name + " has " + std::to_string(b.dims.nbDims) + " dimensions, not " +
                std::to_string(dims.nbDims));
  // Both ends of the range are allowed on each axis. With a profile from (1, 3, 320, 320) to (4,
  // 3, 640, 640), a batch of 4 passes and 8 is refused. dims_ is written only after the whole
  // loop, so a refused call keeps the earlier dimensions.
  for (int k = 0; k < dims.nbDims; ++k)
    if (dims.d[k] < b.profile[0].d[k] || dims.d[k] > b.profile[2].d[k])
      return fail("setBindingDimensions: " + dimsText(dims) + " of " + b.name + " lies outside the profile " +
                  dimsText(b.profile[0]) + " to " + dimsText(b.profile[2]));
  dims_[static_cast<std::size_t>(i)] = dims;
  if (allInputDimensionsSpecified()) updateOutputDims();
  return true;
}

Dims Context::getBindingDimensions(int i) const {
  return engine_.valid(i) ? dims_[static_cast<std::size_t>(i)] : Dims{};
}

// Any input dimension below 1 counts as open, so 0 is treated like -1. Output dimensions are
// ignored, since they are derived from the inputs.
bool Context::allInputDimensionsSpecified() const {
  for (std::size_t i = 0; i < dims_.size(); ++i)
    if (model_.bindings[i].isInput)
      for (int k = 0; k < dims_[i].nbDims; ++k)
        if (dims_[i].d[k] < 1) return false;
  return true;
}

void Context::updateOutputDims() {
  std::vector<std::vector<int>> shapes;
  for (std::size_t i = 0; i < dims_.size(); ++i)
    if (model_.bindings[i].isInput) shapes.emplace_back(dims_[i].d, dims_[i].d + dims_[i].nbDims);
  const auto outputs = runner_->outputShapes(shapes);
  // Counts outputs only, while i counts all bindings: with bindings in, out, out the outputs at i
  // = 1 and 2 take k = 0 and 1.
  std::size_t k = 0;
  for (std::size_t i = 0; i < dims_.size(); ++i) {
    if (model_.bindings[i].isInput) continue;
    Dims d;
    d.nbDims = static_cast<int>(outputs[k].size());
    for (int j = 0; j < d.nbDims; ++j) d.d[j] = outputs[k][static_cast<std::size_t>(j)];
    dims_[i] = d;
    ++k;
  }
}

// Works in three steps: device inputs to host, one pass of the runner, host outputs to device.
// Each failure is logged and answered with false; if a later output fails, those before it have
// already been written.
bool Context::executeV2(void* const* bindings) {
  if (bindings == nullptr) return fail("executeV2: no bindings");
  if (!allInputDimensionsSpecified()) return fail("executeV2: not every input dimension is specified");
  try {
    std::vector<cv::Mat> inputs;
    for (std::size_t i = 0; i < dims_.size(); ++i) {
      if (!model_.bindings[i].isInput) continue;
      // Allocates a host buffer of the input's current shape in one block, so a single copy fills
      // it.
      cv::Mat blob(dims_[i].nbDims, dims_[i].d, CV_32F);
      if (bindings[i] == nullptr ||
          cudaMemcpy(blob.data, bindings[i], blob.total() * sizeof(float), cudaMemcpyDeviceToHost) != cudaSuccess)
        return fail("executeV2: cannot read input " + model_.bindings[i].name + " from the device");
      // Shares the buffer by reference count; the values are not copied again.
      inputs.push_back(blob);
    }
    const std::vector<cv::Mat> outputs = runner_->run(inputs);
    std::size_t k = 0;
    for (std::size_t i = 0; i < dims_.size(); ++i) {
      if (model_.bindings[i].isInput) continue;
      const cv::Mat& raw = outputs[k++];
      // cudaMemcpy takes one unbroken run of bytes, so a matrix with gaps between its rows is
      // cloned into a packed one.
      const cv::Mat out = raw.isContinuous() ? raw : raw.clone();
      // Compared with the dimensions the caller can query, because a larger output would run past
      // a device buffer sized from them.
      if (out.total() != elementCount(dims_[i]) || out.depth() != CV_32F)
        return fail("executeV2: output " + model_.bindings[i].name + " has " + std::to_string(out.total()) +
                    " values, not " + std::to_string(elementCount(dims_[i])));
      if (bindings[i] == nullptr ||
          cudaMemcpy(bindings[i], out.data, out.total() * sizeof(float), cudaMemcpyHostToDevice) != cudaSuccess)
        return fail("executeV2: cannot write output " + model_.bindings[i].name + " to the device");
    }
    return true;
  } catch (const std::exception& e) {
    return fail(std::string("executeV2: ") + e.what());
  }
}

const nvinfer1::ICudaEngine& Context::getEngine() const { return engine_; }

class Runtime : public nvinfer1::IRuntime {
 public:
  explicit Runtime(nvinfer1::ILogger* logger) : logger_(logger) {}
  // Reading the blob and building the engine both throw on failure, so both stand inside the try;
  // the plug-in factory is not used.
  nvinfer1::ICudaEngine* deserializeCudaEngine(const void* blob, std::size_t size, nvinfer1::IPluginFactory*) override {
    try {
      return makeEngine(deserializeEngine(blob, size), logger_);
    } catch (const std::exception& e) {
      logTo(logger_, Severity::kERROR, std::string("deserializeCudaEngine: ") + e.what());
      return nullptr;
    }
  }
  void destroy() override { delete this; }

 private:
  nvinfer1::ILogger* logger_;
};

}  // namespace

nvinfer1::ICudaEngine* makeEngine(EngineModel model, nvinfer1::ILogger* logger) {
  // Ownership passes to the caller, who ends the engine with destroy(). An exception from the
  // constructor passes through.
  return new Engine(std::move(model), logger);
}

}  // namespace trt_standin

extern "C" void* createInferRuntime_INTERNAL(void* logger, int version) {
  auto* log = static_cast<nvinfer1::ILogger*>(logger);
  // The version is compared first, so a mismatch returns null without asking for a device.
  if (version != NV_TENSORRT_VERSION || !trt_standin::cudaDeviceAvailable(log)) return nullptr;
  // Converts to IRuntime* before the type is lost in void*, so that a cast back to IRuntime*
  // yields the right address.
  return static_cast<nvinfer1::IRuntime*>(new trt_standin::Runtime(log));
}
