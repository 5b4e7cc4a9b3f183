/*
 * Turns model text and a weight buffer into a list of layer stages, then reshapes and runs them.
 * Build makes one stage per layer in model order, and a layer may only read tensors that an
 * earlier one writes, so ReshapeAll and Forward can walk the stages from front to back. The
 * tensors are owned by name in _tensors, while the stages, _src and _dst hold plain pointers to
 * them. Load has to succeed before Forward has anything to run.
 */
#include "Synet/Network.h"

#include "Layers.h"
#include "ModelText.h"

#include <cstring>
#include <set>

namespace Synet {
template <class T>
bool Network<T>::Load(const char* model, size_t modelSize, const char* weight, size_t weightSize) {
  // Clearing comes first, so a null model or a failed load leaves an empty network and not the
  // previous one.
  Clear();
  try {
    if (!model) return false;
    // The size may count terminators: four characters followed by one zero byte, passed as size 5,
    // are parsed as four characters.
    String text(model, modelSize);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    _param = ParseModelText(text);
    Build(weight, weightSize);
    ReshapeAll();
    return true;
  } catch (const std::exception&) {
    Clear();
    return false;
  }
}

template <class T>
void Network<T>::Clear() {
  _param = NetworkParam();
  _layers.clear();
  _tensors.clear();
  _stages.clear();
  _src.clear();
  _dst.clear();
}

// Signals a bad model by throwing, which Load turns into false after dropping the half-built
// state.
template <class T>
bool Network<T>::Build(const char* weight, size_t weightSize) {
  std::vector<Tensor*> produced;
  std::set<Tensor*> consumed;
  for (const LayerParam& param : _param.layers()) {
    LayerSharedPtr layer = CreateLayer<T>(param, _param.format());
    typename Layer::Tensors weights;
    for (const WeightParam& range : param.weight()) {
      // Checked against the buffer before anything is allocated.
      const size_t count = Tensor::ElementCount(range.dim());
      // With a 100-byte buffer and offset 80, a range of 24 bytes is refused because only 20
      // remain. Testing the offset first keeps the unsigned subtraction from wrapping.
      const size_t bytes = count * sizeof(float);
      if (range.offset() > weightSize || bytes > weightSize - range.offset() || (bytes && !weight))
        throw std::runtime_error("weights of layer '" + param.name() + "' lie outside the weights buffer");
      Tensor tensor;
      tensor.Reshape(range.dim());
      for (size_t i = 0; i < tensor.Size(); ++i) {
        float value;
        // Copying bytes allows an offset that is not aligned for float.
        std::memcpy(&value, weight + range.offset() + i * sizeof(float), sizeof(float));
        tensor.CpuData()[i] = static_cast<T>(value);
      }
      weights.push_back(std::move(tensor));
    }
    layer->SetWeight(std::move(weights));

    Stage stage;
    stage.layer = layer.get();
    // Sources are resolved before this layer's own outputs are registered, so a layer cannot read
    // what it writes itself.
    for (const String& name : param.src()) {
      auto it = _tensors.find(name);
      if (it == _tensors.end())
        throw std::runtime_error("layer '" + param.name() + "' reads '" + name + "' before any layer writes it");
      stage.src.push_back(it->second.get());
      consumed.insert(it->second.get());
    }
    if (param.dst().empty()) throw std::runtime_error("layer '" + param.name() + "' has no output");
    for (const String& name : param.dst()) {
      if (_tensors.count(name)) throw std::runtime_error("tensor '" + name + "' is written twice");
      auto tensor = std::make_unique<Tensor>(name);
      stage.dst.push_back(tensor.get());
      if (param.type() == LayerTypeInput)
        _src.push_back(tensor.get());
      else
        produced.push_back(tensor.get());
      _tensors[name] = std::move(tensor);
    }
    _layers.push_back(layer);
    _stages.push_back(stage);
  }
  if (_src.empty()) throw std::runtime_error("the network has no Input layer");
  // Without listed outputs, the tensors that no layer reads become the outputs, in the order they
  // were made. For Input a, then b from a, then c from b, only c is left. Input tensors are not
  // candidates.
  if (_param.dst().empty()) {
    for (Tensor* tensor : produced)
      if (!consumed.count(tensor)) _dst.push_back(tensor);
  } else {
    for (const String& name : _param.dst()) {
      auto it = _tensors.find(name);
      if (it == _tensors.end()) throw std::runtime_error("output '" + name + "' is no tensor of the network");
      _dst.push_back(it->second.get());
    }
  }
  if (_dst.empty()) throw std::runtime_error("the network has no output");
  return true;
}

template <class T>
void Network<T>::ReshapeAll() {
  for (Stage& stage : _stages) stage.layer->Reshape(stage.src, stage.buf, stage.dst);
}

// Finds network outputs only; the name of an inner tensor gives null.
template <class T>
const typename Network<T>::Tensor* Network<T>::Dst(const String& name) const {
  for (const Tensor* tensor : _dst)
    if (tensor->Name() == name) return tensor;
  return nullptr;
}

// Writes the new shapes into the Input layers' parameters and lets ReshapeAll carry them through
// the stages. The rank of an input cannot change, and dstNames are only checked to be existing
// outputs; they do not alter the output list.
template <class T>
bool Network<T>::Reshape(const Strings& srcNames, const Shapes& srcShapes, const Strings& dstNames) {
  if (Empty() || srcNames.size() != srcShapes.size()) return false;
  for (const String& name : dstNames)
    if (!Dst(name)) return false;
  std::vector<LayerParam> previous;
  for (const Stage& stage : _stages) previous.push_back(stage.layer->_param);
  for (size_t i = 0; i < srcNames.size(); ++i) {
    bool found = false;
    for (Stage& stage : _stages) {
      LayerParam& param = stage.layer->_param;
      if (param.type() != LayerTypeInput) continue;
      for (size_t k = 0; k < param.dst().size() && k < param.input().shape().size(); ++k)
        if (param.dst()[k] == srcNames[i]) {
          if (param.input().shape()[k].dim().size() != srcShapes[i].size()) return false;
          param.input().shape()[k].dim() = srcShapes[i];
          found = true;
        }
    }
    if (!found) {
      for (size_t k = 0; k < _stages.size(); ++k) _stages[k].layer->_param = previous[k];
      return false;
    }
  }
  try {
    ReshapeAll();
    return true;
  } catch (const std::exception&) {
    // Some layers may already have taken the new sizes when a later one throws, so the old
    // parameters go back and every stage is reshaped again.
    for (size_t k = 0; k < _stages.size(); ++k) _stages[k].layer->_param = previous[k];
    ReshapeAll();
    return false;
  }
}

// Describes the first input only. An NHWC shape of {1, 224, 300, 3} is returned as {1, 3, 224,
// 300}; other formats and ranks come back unchanged.
template <class T>
Shape Network<T>::NchwShape() const {
  if (_src.empty()) return Shape();
  const Tensor& input = *_src[0];
  const Shape& s = input.Shape();
  if (s.size() == 4 && input.Format() == TensorFormatNhwc) return Shape({s[0], s[3], s[1], s[2]});
  return s;
}

template <class T>
void Network<T>::CompactWeight() {
  for (const LayerSharedPtr& layer : _layers) layer->CompactWeight();
}

template <class T>
void Network<T>::Forward() {
  for (Stage& stage : _stages) stage.layer->Forward(stage.src, stage.buf, stage.dst);
}

// The member definitions live in this source file, so a further element type needs its own
// instantiation here.
template class Network<float>;
}  // namespace Synet
