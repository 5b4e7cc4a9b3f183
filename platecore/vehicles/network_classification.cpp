/*
 * Turns an image into network input and network output into a score list. For host images
 * makeInputBlob prepares a blob; for device images writeDeviceInput picks a crop kernel by pixel
 * type and crop kind and lets it write straight into the back end's input buffer. Both routes end
 * in scoresFromOutputs. A crop kind and channel count that do not go together raise an error
 * before any forward pass can read the buffer.
 */
#include "vehicles/network_classification.h"

#include "api/global_logger.h"
#include "image/cuda_device_scope.h"
#include "image/image_launchers.h"
#include "image/image_views.h"

#include <opencv2/dnn.hpp>

#include <algorithm>
#include <string>
#include <type_traits>

namespace ZorvanNumbers {

void sortScores(ScoreList& scores) {
  // The stable sort leaves equal scores in their previous order: 0.2, 0.7, 0.7 in output order
  // come out as indices 1, 2, 0.
  std::stable_sort(scores.begin(), scores.end(),
                   [](const std::pair<int, float>& a, const std::pair<int, float>& b) { return a.second > b.second; });
}

cv::Mat makeInputBlob(const cv::Mat& image, const cv::Size& inputSize, double scale) {
  // No mean is subtracted, and cropping is off, so an image of another shape is stretched to the
  // input size instead of keeping its aspect ratio.
  return cv::dnn::blobFromImage(image, scale, inputSize, cv::Scalar(), false, false, CV_32F);
}

ScoreList scoresFromOutputs(const std::vector<cv::Mat>& outputs, bool sort) {
  ScoreList scores;
  if (outputs.empty() || outputs.front().empty()) return scores;
  // This copies only the matrix header. Converting or cloning below gives the local header a
  // buffer of its own, so the network's output stays as it was, and the plain pointer walk gets
  // contiguous floats.
  cv::Mat values = outputs.front();
  if (values.depth() != CV_32F)
    values.convertTo(values, CV_32F);
  else if (!values.isContinuous())
    values = values.clone();
  const float* data = values.ptr<float>();
  // total() counts elements without their channels, so the channels are multiplied in to cover
  // each float.
  const auto count = static_cast<int>(values.total() * static_cast<std::size_t>(values.channels()));
  scores.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) scores.emplace_back(i, data[i]);
  if (sort) sortScores(scores);
  return scores;
}

namespace {

int4 int4Of(const cv::Rect& r) { return make_int4(r.x, r.y, r.width, r.height); }

// The transform as the launchers take it: 3 x 3 doubles, row-major.
struct Matrix {
  double m[3][3];
};

// The conversion to doubles comes first because at<double> reads raw memory and would misread a
// matrix of another depth.
Matrix matrixOf(const cv::Mat& transform) {
  Matrix out{};
  cv::Mat values;
  transform.convertTo(values, CV_64F);
  if (values.rows != 3 || values.cols != 3) logAndThrow("Vehicle attributes: the crop transform is not 3 x 3");
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out.m[r][c] = values.at<double>(r, c);
  return out;
}

// The crops of a source of T pixels; false when the crop does not take such a source.
template <typename T>
bool launchCrop(const gpu::PtrStepSz<T>& src, float* input, DeviceCrop crop, const DeviceCropArgs& args, int2 size) {
  // For grey pixels the colour launches are compiled out, so those cases return false and
  // writeDeviceInput reports the mismatch.
  constexpr bool kColour = !std::is_same<T, uchar1>::value;
  switch (crop) {
    case DeviceCrop::BrandModelRect:
      gpu::launch_2gray_resize_2float_with_crop(src, input, int4Of(args.source), size, int4Of(args.placement),
                                                args.scale);
      return true;
    case DeviceCrop::BrandModelQuadrangle:
      gpu::launch_2gray_2float(src, input, matrixOf(args.transform).m, int4Of(args.mask), size, args.scale, args.fill);
      return true;
    case DeviceCrop::Headlights:
      gpu::launch_2rgb_warp_2float(src, input, size, matrixOf(args.transform).m, args.scale);
      return true;
    case DeviceCrop::ColorRect:  // NOLINT(bugprone-branch-clone): alike only for grey T, without launches
      if constexpr (kColour) gpu::launch_2float3(src, input, int4Of(args.source), size, args.scale);
      return kColour;
    case DeviceCrop::ColorQuadrangle:
      if constexpr (kColour) {
        gpu::launch_2float3_with_mask(src, input, matrixOf(args.transform).m, int4Of(args.mask), size, args.scale,
                                      args.fill);
      }
      return kColour;
  }
  return false;
}

}  // namespace

void writeDeviceInput(Backend& backend, const GpuImageBuffer& image, DeviceCrop crop, const DeviceCropArgs& args,
                      const cv::Size& inputSize) {
  // The crop kernels run on the network's device, which the forward pass only selects afterwards.
  const CudaDeviceScope onDevice(backend.params.device);
  auto* input = static_cast<float*>(backend.getInputData());
  const int2 size = make_int2(inputSize.width, inputSize.height);
  bool launched = false;
  switch (image.channels()) {
    case 1:
      launched = launchCrop(kernelView<uchar1>(image), input, crop, args, size);
      break;
    case 3:
      launched = launchCrop(kernelView<uchar3>(image), input, crop, args, size);
      break;
    case 4:
      launched = launchCrop(kernelView<uchar4>(image), input, crop, args, size);
      break;
    default:
      // Any other channel count, such as 2, leaves launched false and ends in the throw below.
      break;
  }
  if (!launched)
    logAndThrow("Vehicle attributes: no device crop for an image of " + std::to_string(image.channels()) + " channels");
}

// Has to agree with the launchers chosen in launchCrop: the result is the channel dimension of the
// shape that classifyOnDevice passes to the forward pass.
int deviceCropChannels(DeviceCrop crop) {
  const bool grey = crop == DeviceCrop::BrandModelRect || crop == DeviceCrop::BrandModelQuadrangle;
  return grey ? 1 : 3;
}

}  // namespace ZorvanNumbers
