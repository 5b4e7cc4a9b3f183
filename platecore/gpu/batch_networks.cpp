/*
 * Runs networks over the plate items of a GPU batch. process cuts the items into chunks and, for
 * each, calls the virtual preprocess, the forward pass and the virtual decode, so the corner and
 * type networks differ only in those two virtual steps. The corner network works from each item's
 * rect and fills its corners; the type network rectifies plates from corners, which must therefore
 * be set before it runs. Kernel parameters are packed into one host block, copied to the device at
 * once and addressed there by the same offsets.
 */
#include "gpu/batch_networks.h"

#include "gpu/frame_views.h"
#include "image/cuda_check.h"
#include "image/image_launchers.h"
#include "inference/backend.h"
#include "plates/device_corner_regression.h"
#include "plates/plate_type_mapping.h"

#include <cuda_runtime_api.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace gpu {

namespace {

using ZorvanNumbers::cudaCheck;

constexpr float kPlateScale = 1.f / 255.f;

int rangeLength(const ItemRange& range) { return range.second - range.first; }

// At least 1, so that the loop in process advances even when maxBatch is zero or negative.
int chunkSize(const Net& net) { return std::max(1, net.params.maxBatch); }

// Row i of output 0, which holds `n` rows.
const float* outputRow(const std::vector<cv::Mat>& outputs, int n, int i, std::size_t& rowLength) {
  // An output of 96 values with n = 8 has rows of 12 values, and row 2 starts at value 24. n must
  // not be zero.
  rowLength = outputs.at(0).total() / static_cast<std::size_t>(n);
  return outputs[0].ptr<float>() + rowLength * static_cast<std::size_t>(i);
}

// The prepared planes, downloaded and scaled back to 8 bits (rounded, saturated).
void keepPlateImages(const float* input, std::vector<GpuPlateItem>& items, const ItemRange& range, int2 netSize) {
  const std::size_t plane = static_cast<std::size_t>(netSize.x) * static_cast<std::size_t>(netSize.y);
  std::vector<float> host(plane * static_cast<std::size_t>(rangeLength(range)));
  cudaCheck(cudaMemcpy(host.data(), input, host.size() * sizeof(float), cudaMemcpyDeviceToHost));
  for (int i = range.first; i < range.second; ++i) {
    // Planes are counted from the start of the chunk but items from the start of the vector, hence
    // the subtraction: with range [4, 8), item 5 uses plane 1. This Mat only wraps the host copy;
    // convertTo gives plateImage storage of its own, which outlives it.
    const cv::Mat values(netSize.y, netSize.x, CV_32F, host.data() + plane * static_cast<std::size_t>(i - range.first));
    values.convertTo(items[static_cast<std::size_t>(i)].plateImage, CV_8U, 255.0);
  }
}

}  // namespace

BatchTRTNet::~BatchTRTNet() = default;

void BatchTRTNet::process(const void* descriptors, int channels, std::vector<GpuPlateItem>& items, Net& net) {
  const int count = static_cast<int>(items.size());
  const int2 netSize = make_int2(net.params.width, net.params.height);
  // Ten items with a chunk size of 4 run as [0, 4), [4, 8) and [8, 10). An empty item list runs
  // nothing and never takes the lock.
  for (int g = 0; g < count; g += chunkSize(net)) {
    const ItemRange range(g, std::min(count, g + chunkSize(net)));
    // Taken anew for each chunk, so another user of the network can get in between two chunks but
    // not inside one.
    std::lock_guard<std::mutex> lock(net.forwardMutex);
    auto* input = static_cast<float*>(net.backend->getInputData());
    preprocess(descriptors, channels, items, range, netSize, input);
    // Done before the forward pass, while the input buffer still holds exactly what preprocess
    // wrote.
    if (net.params.name == "type") keepPlateImages(input, items, range, netSize);
    std::vector<cv::Mat> outputs;
    net.backend->forwardDeviceUnsafeOutput({rangeLength(range), 1, netSize.y, netSize.x}, outputs);
    decode(outputs, items, range);
  }
}

void BatchTRTNet::preprocess(const void* descriptors, int channels, std::vector<GpuPlateItem>& items,
                             const ItemRange& range, int2 netSize, float* input) {
  const int n = rangeLength(range);
  // Each item needs five 4-byte values: four for the box and one for the frame index. All boxes
  // come first and the indices follow, so for n = 3 the boxes take values 0 to 11 and the indices
  // 12 to 14.
  hostStaging.resize(5 * static_cast<std::size_t>(n));
  deviceStaging.resize(5 * static_cast<std::size_t>(n));
  auto* boxes = static_cast<float4*>(hostStaging.data);
  auto* indices = reinterpret_cast<int*>(boxes + n);
  for (int i = 0; i < n; ++i) {
    const GpuPlateItem& item = items[static_cast<std::size_t>(range.first) + static_cast<std::size_t>(i)];
    boxes[i] = make_float4(static_cast<float>(item.rect.x), static_cast<float>(item.rect.y),
                           static_cast<float>(item.rect.width), static_cast<float>(item.rect.height));
    indices[i] = static_cast<int>(item.batchIndex);
  }
  cudaCheck(cudaMemcpy(deviceStaging.data, hostStaging.data, hostStaging.byteSize(), cudaMemcpyHostToDevice));
  const auto* deviceBoxes = static_cast<const float4*>(deviceStaging.data);
  // The same offset as on the host side; a change to the packing has to be made in both places.
  const auto* deviceIndices = reinterpret_cast<const int*>(deviceBoxes + n);
  withFrameViews(descriptors, channels, [&](auto frames) {
    launch_2gray_resize_2float_batch2(frames, input, n, deviceBoxes, deviceIndices, netSize, kPlateScale);
  });
}

void Batch4Points::decode(std::vector<cv::Mat>& outputs, std::vector<GpuPlateItem>& items, const ItemRange& range) {
  const auto n = static_cast<std::size_t>(rangeLength(range));
  const cv::Mat values = ZorvanNumbers::cornerRows(outputs, n);
  const std::size_t rowLength = values.total() / n;
  for (std::size_t i = 0; i < n; ++i) {
    // Output rows are counted within the chunk: with range [4, 8), row 1 belongs to item 5.
    GpuPlateItem& item = items[static_cast<std::size_t>(range.first) + i];
    item.corners = ZorvanNumbers::cornersFromRow(values.ptr<float>() + rowLength * i, item.rect);
  }
}

BatchTypeNet::BatchTypeNet(std::vector<ZorvanNumbers::PlateCountry> countries_) : countries(std::move(countries_)) {}

void BatchTypeNet::preprocess(const void* descriptors, int channels, std::vector<GpuPlateItem>& items,
                              const ItemRange& range, int2 netSize, float* input) {
  warpPlatesBatch(descriptors, channels, items, range, netSize, input, &deviceStaging);
}

void BatchTypeNet::decode(std::vector<cv::Mat>& outputs, std::vector<GpuPlateItem>& items, const ItemRange& range) {
  for (int i = 0; i < rangeLength(range); ++i) {
    std::size_t rowLength = 0;
    const float* row = outputRow(outputs, rangeLength(range), i, rowLength);
    std::vector<std::pair<int, float>> classScores;
    // The column number serves as the class number, so the order of the output columns must be
    // kept.
    for (std::size_t c = 0; c < rowLength; ++c) classScores.emplace_back(static_cast<int>(c), row[c]);
    ZorvanNumbers::filterPlateTypeScores(
        items[static_cast<std::size_t>(range.first) + static_cast<std::size_t>(i)].typeScores, classScores, countries);
  }
}

void warpPlatesBatch(const void* descriptors, int channels, std::vector<GpuPlateItem>& items, const ItemRange& range,
                     int2 netSize, float* input, ZorvanNumbers::GpuMemoryBuffer* parameterBuffer) {
  const int n = rangeLength(range);
  // Counted in 4-byte units: nine matrix values and one index per item, then one flag byte per
  // item rounded up to whole units. For n = 6 that is 60 + 1 + 1 = 62, which leaves 8 bytes for 6
  // flags.
  const std::size_t elements = 10 * static_cast<std::size_t>(n) + static_cast<std::size_t>(n) / 4 + 1;
  ZorvanNumbers::PinnedHostBuffer host(elements, nvinfer1::DataType::kFLOAT);
  auto* matrices = static_cast<float*>(host.data);
  auto* indices = reinterpret_cast<int*>(matrices + 9 * n);
  auto* flags = reinterpret_cast<unsigned char*>(indices + n);
  const float w = static_cast<float>(netSize.x);
  const float h = static_cast<float>(netSize.y);
  // The corners run top left, top right, bottom right, bottom left, and item.corners must follow
  // the same order. The transform leads from network pixels to frame pixels, so the warp can look
  // up a source position for each output pixel.
  const std::vector<cv::Point2f> plate = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  for (int i = 0; i < n; ++i) {
    const GpuPlateItem& item = items[static_cast<std::size_t>(range.first) + static_cast<std::size_t>(i)];
    // Without four corners every sample falls outside (a zero matrix gives no position).
    cv::Matx33d m = cv::Matx33d::zeros();
    if (item.corners.size() == 4) m = cv::Matx33d(cv::getPerspectiveTransform(plate, item.corners));
    for (int k = 0; k < 9; ++k) matrices[9 * i + k] = static_cast<float>(m.val[k]);
    indices[i] = static_cast<int>(item.batchIndex);
    // Written as exactly 0 or 1 because the device side reads these bytes as bool.
    flags[i] = item.inverse ? 1 : 0;
  }
  parameterBuffer->resize(elements);
  cudaCheck(cudaMemcpy(parameterBuffer->data, host.data, host.byteSize(), cudaMemcpyHostToDevice));
  const auto* deviceParams = static_cast<const float*>(parameterBuffer->data);
  const auto* deviceFlags = reinterpret_cast<const bool*>(reinterpret_cast<const int*>(deviceParams + 9 * n) + n);
  withFrameViews(descriptors, channels, [&](auto frames) {
    launch_2gray_warp_2float_batch(frames, input, deviceParams, n, netSize, kPlateScale, deviceFlags);
  });
  // Works in place on the planes the warp has just written, so it has to come after the launch
  // above.
  hist::launch_histogram256_lut_equlize(input, {n, netSize.y, netSize.x});
}

}  // namespace gpu
