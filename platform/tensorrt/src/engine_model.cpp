// The serialised engine: a magic, the version, the payload and a 64-bit FNV-1a checksum of the payload.
#include "engine_model.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace trt_standin {
namespace {

// The eight bytes have no terminating NUL, so code must use sizeof and memcmp on them, not string
// functions.
constexpr char kMagic[8] = {'Z', 'T', 'R', 'T', 'E', 'N', 'G', '1'};

// Mixes one byte at a time, xor first and then multiply, with the product wrapping modulo 2^64.
// Swapping the two steps gives another hash and makes existing blobs unreadable. Empty data
// returns the start value.
std::uint64_t checksum(const char* data, std::size_t size) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::size_t i = 0; i < size; ++i) {
    // Without the cast, a byte of 0x80 or above could sign-extend where char is signed and flip
    // the upper bits of the hash.
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= 1099511628211ull;
  }
  return hash;
}

class Writer {
 public:
  template <class T>
  void value(T v) {
    // Copies the value as it lies in memory, so the blob keeps the byte order of the machine that
    // wrote it. Callers spell out T to fix the width of the field.
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void text(const std::string& s) {
    value<std::uint64_t>(s.size());
    out += s;
  }
  void dims(const nvinfer1::Dims& d) {
    value<std::int32_t>(d.nbDims);
    // Writes all MAX_DIMS slots whatever nbDims is, which keeps the record at a fixed size;
    // Reader::dims consumes the same number.
    for (int i = 0; i < nvinfer1::Dims::MAX_DIMS; ++i) value<std::int32_t>(d.d[i]);
  }
  std::string out;
};

class Reader {
 public:
  Reader(const char* p, std::size_t n) : p_(p), end_(p + n) {}
  template <class T>
  T value() {
    T v;
    take(&v, sizeof v);
    return v;
  }
  std::string text() {
    const auto n = value<std::uint64_t>();
    // Compares the length with what is left instead of forming p_ + n, which a damaged length
    // could push past the buffer.
    if (n > static_cast<std::uint64_t>(end_ - p_)) fail();
    std::string s(p_, n);
    p_ += n;
    return s;
  }
  nvinfer1::Dims dims() {
    nvinfer1::Dims d;
    d.nbDims = value<std::int32_t>();
    // Other code loops up to nbDims over the fixed array d.d, so the range is enforced here.
    if (d.nbDims < 0 || d.nbDims > nvinfer1::Dims::MAX_DIMS) fail();
    for (int i = 0; i < nvinfer1::Dims::MAX_DIMS; ++i) d.d[i] = value<std::int32_t>();
    return d;
  }
  bool done() const { return p_ == end_; }

 private:
  [[noreturn]] static void fail() { throw std::runtime_error("the engine is damaged"); }
  void take(void* dst, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) fail();
    std::memcpy(dst, p_, n);
    p_ += n;
  }
  const char* p_;
  const char* end_;
};

}  // namespace

std::string serializeEngine(const EngineModel& model) {
  // The payload is built apart from the blob because its length and checksum are written around
  // it.
  Writer payload;
  payload.value<std::uint32_t>(static_cast<std::uint32_t>(model.bindings.size()));
  for (const Binding& b : model.bindings) {
    payload.text(b.name);
    payload.value<std::uint8_t>(b.isInput ? 1 : 0);
    payload.value<std::int32_t>(static_cast<std::int32_t>(b.type));
    payload.dims(b.dims);
    for (const auto& d : b.profile) payload.dims(d);
  }
  payload.value<std::uint8_t>(model.fp16 ? 1 : 0);
  payload.text(model.onnx);

  Writer blob;
  blob.out.append(kMagic, sizeof kMagic);
  blob.value<std::int32_t>(NV_TENSORRT_VERSION);
  blob.text(payload.out);
  blob.value<std::uint64_t>(checksum(payload.out.data(), payload.out.size()));
  return blob.out;
}

EngineModel deserializeEngine(const void* data, std::size_t size) {
  if (data == nullptr || size < sizeof kMagic || std::memcmp(data, kMagic, sizeof kMagic) != 0)
    throw std::runtime_error("the blob is not a serialised engine");
  Reader blob(static_cast<const char*>(data) + sizeof kMagic, size - sizeof kMagic);
  const auto version = blob.value<std::int32_t>();
  // Checked before the payload is read, so an engine of another version is reported as such and
  // not as damaged.
  if (version != NV_TENSORRT_VERSION)
    throw std::runtime_error("the engine was built by version " + std::to_string(version) + ", this is " +
                             std::to_string(NV_TENSORRT_VERSION));
  const std::string payload = blob.text();
  if (blob.value<std::uint64_t>() != checksum(payload.data(), payload.size()) || !blob.done())
    throw std::runtime_error("the engine is damaged");

  Reader r(payload.data(), payload.size());
  EngineModel model;
  const auto count = r.value<std::uint32_t>();
  // The reads follow the order and widths of the writes in serializeEngine; a field added to one
  // must be added to the other at the same place.
  for (std::uint32_t i = 0; i < count; ++i) {
    Binding b;
    b.name = r.text();
    b.isInput = r.value<std::uint8_t>() != 0;
    b.type = static_cast<nvinfer1::DataType>(r.value<std::int32_t>());
    b.dims = r.dims();
    for (auto& d : b.profile) d = r.dims();
    model.bindings.push_back(std::move(b));
  }
  model.fp16 = r.value<std::uint8_t>() != 0;
  model.onnx = r.text();
  if (!r.done()) throw std::runtime_error("the engine is damaged");
  return model;
}

void logTo(nvinfer1::ILogger* logger, nvinfer1::ILogger::Severity severity, const std::string& message) {
  if (logger != nullptr) logger->log(severity, message.c_str());
}

std::string dimsText(const nvinfer1::Dims& dims) {
  std::string text = "(";
  // Dimensions 1, 3 and 640 give "(1, 3, 640)"; nbDims of 0 gives "()".
  for (int i = 0; i < dims.nbDims; ++i) text += (i ? ", " : "") + std::to_string(dims.d[i]);
  return text + ")";
}

}  // namespace trt_standin
