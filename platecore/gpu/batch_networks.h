#pragma once

// Networks run over many plate items of a GPU batch at once, reading the pixels straight from the
// batch frames in device memory: the input of each chunk of the network's maximal batch size is
// prepared in the back end's device input buffer by the image kernels, the back end runs on the
// device and the outputs are decoded into the items. The back end must support device input
// (TensorRT). Each chunk holds the container's forward lock from writing the input to decoding the
// outputs (which share the back end's buffers), so a CPU recogniser on the same engine cannot run the
// network in between; any outer lock is the caller's.

#include "gpu/gpu_plate_item.h"
#include "inference/device_memory.h"
#include "inference/net_container.h"
#include "api/plate_country.h"

#include <vector_functions.h>
#include <vector_types.h>

#include <opencv2/core.hpp>

#include <string>
#include <utility>
#include <vector>

namespace gpu {

using ZorvanNumbers::GpuPlateItem;
using Net = ZorvanNumbers::NetContainer<std::string>;

// Items [first, second) of the items vector.
using ItemRange = std::pair<int, int>;

class BatchTRTNet {
 public:
  BatchTRTNet() = default;
  BatchTRTNet(const BatchTRTNet&) = delete;
  BatchTRTNet& operator=(const BatchTRTNet&) = delete;
  virtual ~BatchTRTNet();

  // Runs all items through `net` in chunks of its maximal batch size. `descriptors` is the device
  // array of frame views of the batch; `channels` (1, 3 or 4) types it. For the network named
  // "type" each item also gets its `plateImage`: the prepared input scaled back to 8 bits.
  virtual void process(const void* descriptors, int channels, std::vector<GpuPlateItem>& items, Net& net);

  // Writes the network input of the items of `range` into `input`: each item's `rect` cut from its
  // frame, grey, resized to netSize and scaled by 1/255, one plane per item.
  virtual void preprocess(const void* descriptors, int channels, std::vector<GpuPlateItem>& items,
                          const ItemRange& range, int2 netSize, float* input);

  // Writes the outputs of the items of `range` into them.
  virtual void decode(std::vector<cv::Mat>& outputs, std::vector<GpuPlateItem>& items, const ItemRange& range) = 0;

 protected:
  ZorvanNumbers::PinnedHostBuffer hostStaging;   // per-item parameters; capacity only grows
  ZorvanNumbers::GpuMemoryBuffer deviceStaging;  // their device copy
};

// Regresses the four plate corners in each item's `rect`.
class Batch4Points : public BatchTRTNet {
 public:
  void decode(std::vector<cv::Mat>& outputs, std::vector<GpuPlateItem>& items, const ItemRange& range) override;
};

// Classifies the plate type of each item's rectified plate (see warpPlatesBatch).
class BatchTypeNet : public BatchTRTNet {
 public:
  explicit BatchTypeNet(std::vector<ZorvanNumbers::PlateCountry> countries);
  void preprocess(const void* descriptors, int channels, std::vector<GpuPlateItem>& items, const ItemRange& range,
                  int2 netSize, float* input) override;
  // Type scores filtered to the countries.
  void decode(std::vector<cv::Mat>& outputs, std::vector<GpuPlateItem>& items, const ItemRange& range) override;

 private:
  std::vector<ZorvanNumbers::PlateCountry> countries;
};

// Reads the characters of items with one character network.
class SplitNet : public BatchTRTNet {
 public:
  // Reads all items with `ocrNet`, in chunks of its maximal batch size.
  void process(const void* descriptors, int channels, std::vector<GpuPlateItem>& items, Net& ocrNet) override;
  void preprocess(const void*, int, std::vector<GpuPlateItem>&, const ItemRange&, int2, float*) override {}
  void decode(std::vector<cv::Mat>&, std::vector<GpuPlateItem>&, const ItemRange&) override {}

  // Reads the characters of the items of `range`, with `input` the network's device input. The caller
  // holds ocrNet's forward lock (process does).
  void runBatch(Net& ocrNet, const void* descriptors, int channels, std::vector<GpuPlateItem>& items,
                const ItemRange& range, float* input);
  // Decodes one output row per item of `range` into its text, character boxes and scores.
  static void decodeBatch(std::vector<cv::Mat>& outputs, std::vector<GpuPlateItem>& items, const ItemRange& range,
                          Net& ocrNet);
};

// Writes one plane per item of `range` into `input`: the item's plate rectified from its four
// `corners` to netSize, grey, scaled by 1/255, inverted where `inverse` is set, then histogram-
// equalised. The per-item matrices, frame indices and flags go through `parameterBuffer`.
void warpPlatesBatch(const void* descriptors, int channels, std::vector<GpuPlateItem>& items, const ItemRange& range,
                     int2 netSize, float* input, ZorvanNumbers::GpuMemoryBuffer* parameterBuffer);

}  // namespace gpu
