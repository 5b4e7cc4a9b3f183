#pragma once

#include "Synet/Layer.h"

#include <map>
#include <memory>

namespace Synet {
// A network loaded from its model text (XML, see README.md) and its weights (float32 values).
template <class T>
class Network {
 public:
  typedef Synet::Tensor<T> Tensor;
  typedef std::vector<Tensor*> TensorPtrs;
  typedef Synet::Layer<T> Layer;
  typedef std::shared_ptr<Layer> LayerSharedPtr;
  typedef std::vector<LayerSharedPtr> LayerSharedPtrs;

  // One step of the forward pass: a layer with the tensors it reads, uses as scratch and writes.
  struct Stage {
    Layer* layer = nullptr;
    TensorPtrs src, buf, dst;
  };
  typedef std::vector<Stage> Stages;

  Network() = default;
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  // Loads from memory; the model text may end with a zero byte. Returns false, leaving the network
  // empty, when the text or the weights do not describe a network this library can run.
  bool Load(const char* model, size_t modelSize, const char* weight, size_t weightSize);
  bool Empty() const { return _stages.empty(); }

  const NetworkParam& Param() const { return _param; }
  TensorFormat Format() const { return _param.format(); }
  const LayerSharedPtrs& Layers() const { return _layers; }
  const Stages& GetStages() const { return _stages; }

  // Input and output tensors, in network order.
  const TensorPtrs& Src() const { return _src; }
  const TensorPtrs& Dst() const { return _dst; }
  const Tensor* Dst(const String& name) const;

  // Gives the named inputs new shapes (in each tensor's own layout) and propagates them through the
  // network. dstNames, when given, must name outputs of the network. Returns false and keeps the
  // previous shapes when the network cannot take the new ones.
  bool Reshape(const Strings& srcNames, const Shapes& srcShapes, const Strings& dstNames = Strings());

  // Shape of the first input in N, C, H, W order whatever its layout.
  Shape NchwShape() const;

  void CompactWeight();

  // Runs every stage in order.
  void Forward();

 private:
  bool Build(const char* weight, size_t weightSize);
  void ReshapeAll();
  void Clear();

  NetworkParam _param;
  LayerSharedPtrs _layers;
  std::map<String, std::unique_ptr<Tensor>> _tensors;
  Stages _stages;
  TensorPtrs _src, _dst;
};
}  // namespace Synet
