// Builder, network definition, configuration, optimisation profile and ONNX parser of the stand-in.
#include <NvInfer.h>
#include <NvOnnxParser.h>
#include <cuda_runtime_api.h>

#include <map>
#include <memory>
#include <stdexcept>

#include "engine.h"
#include "onnx_graph.h"
#include "onnx_runner.h"

namespace trt_standin {
namespace {

using nvinfer1::Dims;
using nvinfer1::ILogger;
using Severity = nvinfer1::ILogger::Severity;

// Slots beyond the rank keep the zeros that Dims starts with, so {1, 3, 224, 224} gives nbDims 4
// and four trailing zeros.
Dims toDims(const std::vector<int>& v) {
  Dims d;
  d.nbDims = static_cast<int>(v.size());
  for (int i = 0; i < d.nbDims && i < Dims::MAX_DIMS; ++i) d.d[i] = v[static_cast<std::size_t>(i)];
  return d;
}

// Takes only the first nbDims entries, leaving out the unused slots.
std::vector<int> toVector(const Dims& d) { return std::vector<int>(d.d, d.d + d.nbDims); }

// Presents one parsed graph input or output through the ITensor interface. It holds its own
// OnnxTensor, so the pointer from getName lasts as long as this object, which a later successful
// parse on the same network replaces.
class Tensor : public nvinfer1::ITensor {
 public:
  explicit Tensor(OnnxTensor t) : t_(std::move(t)) {}
  const char* getName() const override { return t_.name.c_str(); }
  Dims getDimensions() const override { return toDims(t_.dims); }
  // A constant is enough because Parser::parse refuses graphs whose inputs or outputs are not
  // float.
  nvinfer1::DataType getType() const override { return nvinfer1::DataType::kFLOAT; }

 private:
  OnnxTensor t_;
};

// Carries the model from the parser to the builder: Parser::parse fills the public members and
// buildEngineWithConfig reads them. The tensors handed out by getInput and getOutput stay owned by
// the network, and destroy ends their life too.
class Network : public nvinfer1::INetworkDefinition {
 public:
  explicit Network(bool explicitBatch) : explicitBatch_(explicitBatch) {}
  int getNbInputs() const override { return static_cast<int>(inputs.size()); }
  nvinfer1::ITensor* getInput(int i) const override { return at(inputs, i); }
  int getNbOutputs() const override { return static_cast<int>(outputs.size()); }
  nvinfer1::ITensor* getOutput(int i) const override { return at(outputs, i); }
  bool hasImplicitBatchDimension() const override { return !explicitBatch_; }
  void destroy() override { delete this; }

  // The serialised model. Empty means nothing has been parsed yet, and the builder refuses such a
  // network.
  std::string onnx;
  std::vector<std::unique_ptr<Tensor>> inputs;
  std::vector<std::unique_ptr<Tensor>> outputs;

 private:
  // A negative index or one past the end gives null. The sign is tested before the cast, which
  // would turn -1 into a huge unsigned value.
  static nvinfer1::ITensor* at(const std::vector<std::unique_ptr<Tensor>>& v, int i) {
    return i >= 0 && static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)].get() : nullptr;
  }
  bool explicitBatch_;
};

// Collects the MIN, OPT and MAX shapes per input name. It checks only that they are complete;
// whether they are ordered and fit the model is decided by profileError when the engine is built.
class Profile : public nvinfer1::IOptimizationProfile {
 public:
  bool setDimensions(const char* inputName, nvinfer1::OptProfileSelector select, Dims dims) override {
    const int s = static_cast<int>(select);
    // The selector doubles as an array index, so only 0 to 2 may pass, and the rank may not exceed
    // the slots in Dims.
    if (inputName == nullptr || s < 0 || s > 2 || dims.nbDims < 0 || dims.nbDims > Dims::MAX_DIMS) return false;
    shapes[inputName][static_cast<std::size_t>(s)] = dims;
    // One bit per selector: MIN sets 1, OPT sets 2 and MAX sets 4, so a complete input reads 7.
    // Setting the same selector again replaces the shape and leaves the mask as it was.
    set[inputName] |= 1 << s;
    return true;
  }
  Dims getDimensions(const char* inputName, nvinfer1::OptProfileSelector select) const override {
    // A null name is looked up as an empty one, since a std::string key cannot be made from null.
    // An unknown name yields rank 0.
    auto it = shapes.find(inputName == nullptr ? "" : inputName);
    return it == shapes.end() ? Dims{} : it->second[static_cast<std::size_t>(select)];
  }
  bool isValid() const override {
    // An input with only MIN and MAX has mask 5 and makes the whole profile invalid, and so does a
    // profile without inputs.
    for (const auto& entry : set)
      if (entry.second != 7) return false;
    return !set.empty();
  }

  std::map<std::string, std::array<Dims, 3>> shapes;
  std::map<std::string, int> set;
};

class Config : public nvinfer1::IBuilderConfig {
 public:
  void setMaxWorkspaceSize(std::size_t size) override { workspace_ = size; }
  std::size_t getMaxWorkspaceSize() const override { return workspace_; }
  // Flags are kept as bits numbered by the enum value, so kINT8, which is 1, sets the value 2.
  void setFlag(nvinfer1::BuilderFlag flag) override { flags_ |= 1u << static_cast<unsigned>(flag); }
  bool getFlag(nvinfer1::BuilderFlag flag) const override { return (flags_ >> static_cast<unsigned>(flag)) & 1u; }
  int addOptimizationProfile(const nvinfer1::IOptimizationProfile* profile) override {
    if (profile == nullptr || !profile->isValid()) return -1;
    // Only the pointer is kept, so shapes changed after this call still reach the build. The cast
    // requires a profile made by Builder::createOptimizationProfile, and that builder must still
    // exist when the profile is read.
    profiles.push_back(static_cast<const Profile*>(profile));
    return static_cast<int>(profiles.size()) - 1;
  }
  int getNbOptimizationProfiles() const override { return static_cast<int>(profiles.size()); }
  void destroy() override { delete this; }

  std::vector<const Profile*> profiles;

 private:
  std::size_t workspace_ = 0;
  unsigned flags_ = 0;
};

// Checks one input's three shapes against the model: same rank, fixed dimensions kept, MIN <= OPT <= MAX.
std::string profileError(const Binding& input) {
  const Dims& declared = input.dims;
  // Ranks are compared first because the loop below pairs the dimensions by index.
  for (std::size_t s = 0; s < 3; ++s)
    if (input.profile[s].nbDims != declared.nbDims) return "the profile of " + input.name + " has the wrong rank";
  for (int i = 0; i < declared.nbDims; ++i) {
    const int lo = input.profile[0].d[i], opt = input.profile[1].d[i], hi = input.profile[2].d[i];
    // The lower bound of 1 also catches an open dimension without a profile: the caller then
    // passes the declared -1 as all three shapes, and it fails here.
    if (lo < 1 || lo > opt || opt > hi)
      return "the profile of " + input.name + " is not MIN <= OPT <= MAX: " + dimsText(input.profile[0]) + ", " +
             dimsText(input.profile[1]) + ", " + dimsText(input.profile[2]);
    // Checking both ends is enough, because OPT already lies between them. A declared 3 accepts
    // only 3, 3, 3, while a declared -1 accepts a range such as 1, 4, 8.
    if (declared.d[i] != -1 && (lo != declared.d[i] || hi != declared.d[i]))
      return "the profile of " + input.name + " changes the fixed dimension " + std::to_string(i) + " (" +
             std::to_string(declared.d[i]) + ")";
  }
  return {};
}

// Creates the objects a build needs. Networks and configurations belong to the caller, who
// releases them with destroy, while profiles belong to the builder and vanish with it.
class Builder : public nvinfer1::IBuilder {
 public:
  explicit Builder(ILogger* logger) : logger_(logger) {}
  void setMaxBatchSize(int batchSize) override { maxBatch_ = batchSize; }
  int getMaxBatchSize() const override { return maxBatch_; }
  nvinfer1::INetworkDefinition* createNetworkV2(nvinfer1::NetworkDefinitionCreationFlags flags) override {
    // Bit 0 of the flags stands for kEXPLICIT_BATCH, whose enum value is 0. Flags of 0 give an
    // implicit batch network, which buildEngineWithConfig rejects.
    return new Network((flags & 1u) != 0);
  }
  nvinfer1::IBuilderConfig* createBuilderConfig() override { return new Config; }
  nvinfer1::IOptimizationProfile* createOptimizationProfile() override {
    // Each profile has its own allocation, so pointers given out earlier stay valid when the
    // vector grows.
    profiles_.push_back(std::make_unique<Profile>());
    return profiles_.back().get();
  }
  nvinfer1::ICudaEngine* buildEngineWithConfig(nvinfer1::INetworkDefinition& network,
                                               nvinfer1::IBuilderConfig& config) override;
  void destroy() override { delete this; }

 private:
  ILogger* logger_;
  int maxBatch_ = 1;
  std::vector<std::unique_ptr<Profile>> profiles_;
};

// Gathers the input bindings with their shape ranges, works out the output bindings from them and
// passes the result to makeEngine. Each refusal is logged and returns null, and exceptions from
// the runner or makeEngine end the same way.
nvinfer1::ICudaEngine* Builder::buildEngineWithConfig(nvinfer1::INetworkDefinition& network,
                                                      nvinfer1::IBuilderConfig& config) {
  if (!cudaDeviceAvailable(logger_)) return nullptr;
  // These casts require objects made by this builder's own create methods; another implementation
  // of the interfaces would be misread.
  auto& net = static_cast<Network&>(network);
  auto& cfg = static_cast<Config&>(config);
  if (net.onnx.empty()) {
    logTo(logger_, Severity::kERROR, "Network has no layers: parse a model first");
    return nullptr;
  }
  if (net.hasImplicitBatchDimension()) {
    logTo(logger_, Severity::kERROR, "Network must have the explicit batch flag to be built from ONNX");
    return nullptr;
  }
  EngineModel model;
  model.onnx = net.onnx;
  model.fp16 = cfg.getFlag(nvinfer1::BuilderFlag::kFP16);
  std::vector<std::string> inputNames, outputNames;
  for (const auto& t : net.inputs) {
    Binding b;
    b.name = t->getName();
    b.isInput = true;
    b.dims = t->getDimensions();
    // Only the first profile added to the configuration shapes the engine. An input it does not
    // name is treated as if there were no profile.
    const Profile* profile = cfg.profiles.empty() ? nullptr : cfg.profiles.front();
    if (profile != nullptr && profile->shapes.count(b.name) != 0) {
      b.profile = profile->shapes.at(b.name);
    } else {
      b.profile = {b.dims, b.dims, b.dims};  // a fully fixed input needs no profile
    }
    const std::string error = profileError(b);
    if (!error.empty()) {
      logTo(logger_, Severity::kERROR, "Building an engine for " + b.name + ": " + error);
      return nullptr;
    }
    inputNames.push_back(b.name);
    // Inputs are added before outputs, so with two inputs the first output gets position 2 in the
    // list.
    model.bindings.push_back(b);
  }
  for (const auto& t : net.outputs) outputNames.push_back(t->getName());
  try {
    OnnxRunner runner(model.onnx, inputNames, outputNames);
    std::vector<std::vector<int>> smallest, largest;
    for (const Binding& b : model.bindings) {
      smallest.push_back(toVector(b.profile[0]));
      largest.push_back(toVector(b.profile[2]));
    }
    // The output shapes are worked out at both ends of the input range, and a dimension that
    // differs is marked as chosen at run time. With {1, 1000} at MIN and {8, 1000} at MAX, the
    // binding becomes {-1, 1000}.
    const auto lo = runner.outputShapes(smallest);
    const auto hi = runner.outputShapes(largest);
    for (std::size_t k = 0; k < outputNames.size(); ++k) {
      Binding b;
      b.name = outputNames[k];
      b.dims = toDims(lo[k]);
      // When the ranks differ, every dimension becomes -1, and the size test stops the condition
      // before hi is indexed.
      for (int i = 0; i < b.dims.nbDims; ++i)
        if (lo[k].size() != hi[k].size() || lo[k][static_cast<std::size_t>(i)] != hi[k][static_cast<std::size_t>(i)])
          b.dims.d[i] = -1;
      model.bindings.push_back(b);
    }
    return makeEngine(std::move(model), logger_);
  } catch (const std::exception& e) {
    logTo(logger_, Severity::kERROR, std::string("Building the engine failed: ") + e.what());
    return nullptr;
  }
}

// Fills a network it does not own, so the network has to outlive the calls to parse, while
// destroying the parser leaves the parsed network intact.
class Parser : public nvonnxparser::IParser {
 public:
  Parser(Network* network, ILogger* logger) : network_(network), logger_(logger) {}
  bool parse(const void* data, std::size_t size, const char*) override;
  int getNbErrors() const override { return errors_; }
  void destroy() override { delete this; }

 private:
  // Returns false so that a check can log, count and leave in one statement. The count adds up
  // over all parse calls.
  bool error(const std::string& message) {
    ++errors_;
    logTo(logger_, Severity::kERROR, "ONNX parser: " + message);
    return false;
  }
  Network* network_;
  ILogger* logger_;
  int errors_ = 0;
};

// Runs all checks before touching the network, so a refused model leaves the earlier contents in
// place.
bool Parser::parse(const void* data, std::size_t size, const char*) {
  if (data == nullptr || size == 0) return error("empty model");
  const std::string bytes(static_cast<const char*>(data), size);
  OnnxGraph graph;
  try {
    graph = readOnnxGraph(bytes);
    std::vector<std::string> inputNames, outputNames;
    for (const auto& t : graph.inputs) inputNames.push_back(t.name);
    for (const auto& t : graph.outputs) outputNames.push_back(t.name);
    // Built only to let its constructor throw on a model it cannot take, so the problem shows up
    // here and not first at engine build.
    OnnxRunner check(bytes, inputNames, outputNames);
  } catch (const std::exception& e) {
    return error(e.what());
  }
  for (const auto& t : graph.inputs) {
    // Element type 1 is FLOAT in the ONNX standard.
    if (t.elementType != 1) return error("input " + t.name + " is not float");
    // The rank has to be 1 to 8: scalars are refused, and Dims has no room for more.
    if (t.dims.empty() || t.dims.size() > static_cast<std::size_t>(Dims::MAX_DIMS))
      return error("input " + t.name + " has no usable shape");
  }
  for (const auto& t : graph.outputs)
    if (t.elementType != 1) return error("output " + t.name + " is not float");
  network_->onnx = bytes;
  network_->inputs.clear();
  network_->outputs.clear();
  // The tensors are moved out of the local graph, which is not used afterwards. Their order sets
  // the indexes of getInput and, further on, the binding order.
  for (auto& t : graph.inputs) network_->inputs.push_back(std::make_unique<Tensor>(std::move(t)));
  for (auto& t : graph.outputs) network_->outputs.push_back(std::make_unique<Tensor>(std::move(t)));
  return true;
}

}  // namespace

// A call that succeeds but finds no devices also counts as unavailable.
bool cudaDeviceAvailable(ILogger* logger) {
  int count = 0;
  const cudaError_t err = cudaGetDeviceCount(&count);
  if (err == cudaSuccess && count > 0) return true;
  // Resets the error state CUDA keeps for this thread, so a later check does not pick up this
  // failure. The code to be logged is already held in err.
  cudaGetLastError();
  logTo(logger, Severity::kERROR,
        "CUDA initialization failure with error " + std::to_string(static_cast<int>(err)) + ": " +
            cudaGetErrorString(err));
  return false;
}

}  // namespace trt_standin

// The header passes its own version in, 7 * 1000 + 2 * 100 + 3 = 7203, so a caller compiled
// against different headers gets null and a logged reason.
extern "C" void* createInferBuilder_INTERNAL(void* logger, int version) {
  auto* log = static_cast<nvinfer1::ILogger*>(logger);
  if (version != NV_TENSORRT_VERSION) {
    trt_standin::logTo(
        log, nvinfer1::ILogger::Severity::kERROR,
        "createInferBuilder: version " + std::to_string(version) + " is not " + std::to_string(NV_TENSORRT_VERSION));
    return nullptr;
  }
  if (!trt_standin::cudaDeviceAvailable(log)) return nullptr;
  // The cast to IBuilder comes before the conversion to void*, because the inline wrapper in the
  // header casts the void* straight back to that type.
  return static_cast<nvinfer1::IBuilder*>(new trt_standin::Builder(log));
}

extern "C" void* createNvOnnxParser_INTERNAL(void* network, void* logger, int version) {
  // A null network or a version other than 100 (0 * 10000 + 1 * 100 + 0) gives null without a log
  // message.
  if (network == nullptr || version != NV_ONNX_PARSER_VERSION) return nullptr;
  // The pointer arrives as an INetworkDefinition, so it is cast back to that type first and only
  // then to Network. The network must come from this library's createNetworkV2.
  return static_cast<nvonnxparser::IParser*>(
      new trt_standin::Parser(static_cast<trt_standin::Network*>(static_cast<nvinfer1::INetworkDefinition*>(network)),
                              static_cast<nvinfer1::ILogger*>(logger)));
}
