#pragma once

#include "Synet/Params.h"
#include "Synet/Tensor.h"

#include <memory>

namespace Synet {
// One layer of a network. Shapes and arithmetic are written for channel-first tensors; in a
// network stored channels-last the base class transposes four-dimensional tensors on the way in
// and out, so every layer sees NCHW.
template <class>
class Network;

template <class T>
class Layer {
 public:
  typedef Synet::Tensor<T> Tensor;
  typedef std::vector<Tensor*> TensorPtrs;
  typedef std::vector<Tensor> Tensors;

  Layer(const LayerParam& param, TensorFormat format) : _param(param), _format(format) {}
  virtual ~Layer() = default;

  const LayerParam& Param() const { return _param; }
  const Tensors& Weight() const { return _weight; }
  void SetWeight(Tensors weight) { _weight = std::move(weight); }

  // Sets the shapes of the destination tensors from those of the sources; throws std::runtime_error
  // when the sources do not fit the layer.
  void Reshape(const TensorPtrs& src, const TensorPtrs& buf, const TensorPtrs& dst);
  void Forward(const TensorPtrs& src, const TensorPtrs& buf, const TensorPtrs& dst);

  // Drops what the layer no longer needs once its weights are prepared for inference.
  virtual void CompactWeight() { _compacted = true; }
  bool Compacted() const { return _compacted; }

 protected:
  virtual void ReshapeNchw(const TensorPtrs& src, const TensorPtrs& buf, const TensorPtrs& dst) = 0;
  virtual void ForwardNchw(const TensorPtrs& src, const TensorPtrs& buf, const TensorPtrs& dst) = 0;
  // Input and Const lay out their tensors themselves.
  virtual bool KeepsLayout() const { return false; }

  TensorFormat NetworkFormat() const { return _format; }

 private:
  template <class>
  friend class Network;

  bool Transposes() const { return _format == TensorFormatNhwc && !KeepsLayout(); }

  LayerParam _param;
  TensorFormat _format;
  Tensors _weight;
  bool _compacted = false;
  Tensors _srcNchw, _dstNchw;
  TensorPtrs _srcPtrs, _dstPtrs;
};

}  // namespace Synet
