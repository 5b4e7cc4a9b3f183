/*
 * Regresses plate corners for a frame in device memory and turns raw network rows into frame
 * coordinates. predictFourPointsGpu uploads all rectangles once, then for each chunk has a kernel
 * fill the network's input, runs the forward pass, checks the output with cornerRows and maps each
 * row with cornersFromRow. Those two helpers work on host data and need no device. Results are
 * appended in rectangle order, so corners[i] belongs to rects[i].
 */
#include "plates/device_corner_regression.h"

#include "api/global_logger.h"
#include "image/cuda_check.h"
#include "image/cuda_device_scope.h"
#include "image/image_launchers.h"
#include "image/image_views.h"
#include "inference/backend.h"
#include "inference/device_memory.h"

#include <cuda_runtime_api.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

namespace ZorvanNumbers {

std::vector<cv::Point2f> cornersFromRow(const float* row, const cv::Rect& rect) {
  std::vector<cv::Point2f> corners(4);
  for (std::size_t j = 0; j < 4; ++j) {
    // The pairs are fractions of the crop. For a rectangle at (100, 50) of 200 x 40, the pair
    // (0.25, 0.5) gives (150, 70). Values outside 0 to 1 are not clamped, so a corner may lie
    // outside the rectangle.
    corners[j].x = static_cast<float>(rect.x) + static_cast<float>(rect.width) * row[2 * j];
    corners[j].y = static_cast<float>(rect.y) + static_cast<float>(rect.height) * row[2 * j + 1];
  }
  return corners;
}

cv::Mat cornerRows(const std::vector<cv::Mat>& outputs, std::size_t plates) {
  // The type is tested before the values are read through a float pointer, which would misread
  // other element types.
  if (outputs.empty() || outputs[0].type() != CV_32F || outputs[0].total() < 8 * plates)
    logAndThrow("Corner network gave " + std::to_string(outputs.empty() ? 0 : outputs[0].total()) + " values for " +
                std::to_string(plates) + " plates, expected 8 per plate");
  // Callers index the values linearly from one pointer, so an output with gaps between its rows is
  // copied first.
  cv::Mat rows = outputs[0].isContinuous() ? outputs[0] : outputs[0].clone();
  // Corners that are not finite would reach int pixel coordinates downstream.
  const float* v = rows.ptr<float>();
  if (!std::all_of(v, v + rows.total(), [](float x) { return std::isfinite(x); }))
    logAndThrow("Corner network gave values that are not finite numbers");
  return rows;
}

namespace {

// The image's view in a device array of one, and the launch of the box kernel for its channels.
template <typename T>
void launchBoxes(const GpuImageBuffer& image, PinnedHostBuffer& hostView, GpuMemoryBuffer& deviceView, float* input,
                 int n, const float4* boxes, const int* indices, int2 netSize) {
  *static_cast<gpu::PtrStepSz<T>*>(hostView.data) = kernelView<T>(image);
  // The kernel reads its image views from device memory, so the view itself, not only the pixels
  // it points to, has to be copied there.
  cudaCheck(cudaMemcpy(deviceView.data, hostView.data, hostView.byteSize(), cudaMemcpyHostToDevice));
  gpu::launch_2gray_resize_2float_batch2(static_cast<const gpu::PtrStepSz<T>*>(deviceView.data), input, n, boxes,
                                         indices, netSize, 1.f / 255.f);
}

}  // namespace

void predictFourPointsGpu(const GpuImageBuffer& image, const std::vector<cv::Rect>& rects,
                          std::vector<std::vector<cv::Point2f>>& corners, NetContainer<std::string>& fourPoints) {
  corners.clear();
  if (rects.empty()) return;
  // The pointer is ignored here; each chunk asks for the input again.
  fourPoints.backend->getInputData();  // a back end without device input refuses here, before any allocation
  // The box kernels run on the network's device, which the forward pass only selects afterwards.
  const CudaDeviceScope onDevice(fourPoints.backend->params.device);
  const int count = static_cast<int>(rects.size());
  PinnedHostBuffer hostView(sizeof(gpu::PtrStepSz<uchar1>), nvinfer1::DataType::kINT8);
  GpuMemoryBuffer deviceView(sizeof(gpu::PtrStepSz<uchar1>), nvinfer1::DataType::kINT8);
  // One buffer holds both arrays: four floats per box, then one int per box in the space of a
  // float. With 3 rectangles that is 15 elements, 12 for the boxes and the last 3 for the indices.
  PinnedHostBuffer hostBoxes(5 * static_cast<std::size_t>(count), nvinfer1::DataType::kFLOAT);
  GpuMemoryBuffer deviceBoxes(5 * static_cast<std::size_t>(count), nvinfer1::DataType::kFLOAT);
  auto* boxes = static_cast<float4*>(hostBoxes.data);
  auto* indices = reinterpret_cast<int*>(boxes + count);
  for (int i = 0; i < count; ++i) {
    const cv::Rect& r = rects[static_cast<std::size_t>(i)];
    boxes[i] = make_float4(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                           static_cast<float>(r.height));
    // Each box refers to image 0, the single view in the device array.
    indices[i] = 0;
  }
  cudaCheck(cudaMemcpy(deviceBoxes.data, hostBoxes.data, hostBoxes.byteSize(), cudaMemcpyHostToDevice));
  const auto* allBoxes = static_cast<const float4*>(deviceBoxes.data);
  const auto* allIndices = reinterpret_cast<const int*>(allBoxes + count);

  corners.reserve(rects.size());
  // At least 1, since a maximal batch of 0 would keep the loop below from advancing. Ten
  // rectangles with a maximal batch of 4 run as 4, 4 and 2.
  const int chunk = std::max(1, fourPoints.params.maxBatch);
  const int2 netSize = make_int2(fourPoints.params.width, fourPoints.params.height);
  for (int g = 0; g < count; g += chunk) {
    const int n = std::min(count, g + chunk) - g;
    auto* input = static_cast<float*>(fourPoints.backend->getInputData());
    switch (image.channels()) {
      case 1:
        launchBoxes<uchar1>(image, hostView, deviceView, input, n, allBoxes + g, allIndices + g, netSize);
        break;
      case 3:
        launchBoxes<uchar3>(image, hostView, deviceView, input, n, allBoxes + g, allIndices + g, netSize);
        break;
      case 4:
        launchBoxes<uchar4>(image, hostView, deviceView, input, n, allBoxes + g, allIndices + g, netSize);
        break;
      default:
        break;
    }
    std::vector<cv::Mat> outputs;
    fourPoints.backend->forwardDeviceUnsafeOutput({n, 1, netSize.y, netSize.x}, outputs);
    const cv::Mat values = cornerRows(outputs, static_cast<std::size_t>(n));
    // cornerRows guarantees at least 8 values per plate but allows more, so the stride comes from
    // the total: 20 values for 2 plates give rows of 10, of which the first 8 are read.
    const std::size_t rowLength = values.total() / static_cast<std::size_t>(n);
    for (int i = 0; i < n; ++i) {
      const float* row = values.ptr<float>() + rowLength * static_cast<std::size_t>(i);
      // i counts within the chunk, so g is added to find the rectangle in the whole list.
      corners.push_back(cornersFromRow(row, rects[static_cast<std::size_t>(g) + static_cast<std::size_t>(i)]));
    }
  }
}

}  // namespace ZorvanNumbers
