// Vehicle attributes of a frame held in (emulated) device memory: the kernels write the network inputs
// on the device, and every operation answers as for the same image in host memory.
#include "vehicles/recognizer_brandmodel.h"

#include "inference/network_table.h"
#include "plates/plate_corner_refiner.h"
#include "vehicle_test_support.h"

#include <cuda_runtime_api.h>
#include "cuda_emu/device.h"
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

namespace {

using namespace ZorvanNumbers;

// A network stand-in that scores its input: class k is the mean of input plane k % C over the k-th of
// `classes` horizontal bands, so the answer follows where the crop puts the bright parts of the image.
// It takes host blobs and, like the TensorRT back end, input written into its device buffer on its device,
// which its device pass makes current.
class BandScoringBackend : public Backend {
 public:
  BandScoringBackend(int width, int height, int channels, int classes, int device)
      : Backend(NetParams{}), width_(width), height_(height), channels_(channels), classes_(classes) {
    loaded = true;
    kind = NNPreferredBackend::NVIDIA;
    params.device = device;
    cudaSetDevice(device);
    cudaMalloc(&input_, sizeof(float) * static_cast<std::size_t>(width * height * channels));
    cudaSetDevice(0);
  }
  ~BandScoringBackend() override {
    cudaSetDevice(params.device);
    cudaFree(input_);
    cudaSetDevice(0);
  }

  void forward(const cv::Mat& blob, std::vector<cv::Mat>& outputs) override {
    blobs.push_back(blob.clone());
    outputs.push_back(score(blob.ptr<float>()));
  }
  void forwardDevice(const std::vector<std::int32_t>&, std::vector<cv::Mat>& outputs) override {
    const int dims[4] = {1, channels_, height_, width_};
    cv::Mat blob(4, dims, CV_32F);
    cudaSetDevice(params.device);
    cudaMemcpy(blob.data, input_, blob.total() * sizeof(float), cudaMemcpyDeviceToHost);
    blobs.push_back(blob);
    outputs.push_back(score(blob.ptr<float>()));
  }
  void forwardDeviceUnsafeOutput(const std::vector<std::int32_t>& dims, std::vector<cv::Mat>& outputs) override {
    forwardDevice(dims, outputs);
  }
  void* getInputData() override { return input_; }

  std::vector<cv::Mat> blobs;

 private:
  cv::Mat score(const float* values) const {
    cv::Mat scores(1, classes_, CV_32F);
    const int band = std::max(1, height_ / classes_);
    for (int k = 0; k < classes_; ++k) {
      const float* plane = values + static_cast<std::size_t>(k % channels_) * width_ * height_;
      double sum = 0;
      for (int y = k * band; y < std::min(height_, (k + 1) * band); ++y)
        for (int x = 0; x < width_; ++x) sum += plane[y * width_ + x];
      scores.at<float>(0, k) = static_cast<float>(sum / (band * width_));
    }
    return scores;
  }

  int width_, height_, channels_, classes_;
  void* input_ = nullptr;
};

template <class Label>
std::shared_ptr<BandScoringBackend> bandScored(NetContainer<Label>& net, int size, int channels,
                                               std::vector<Label> labels, int device) {
  net.params.width = size;
  net.params.height = size;
  net.params.channels = channels;
  auto backend = std::make_shared<BandScoringBackend>(size, size, channels, static_cast<int>(labels.size()), device);
  net.labels = std::move(labels);
  net.backend = backend;
  return backend;
}

std::vector<VehicleInfo> rows(int count) {
  std::vector<VehicleInfo> out;
  out.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back({"Make" + std::to_string(i), "Model", i % 3});
  return out;
}

// Smooth bright spots of different colours, so that different crops give different answers.
cv::Mat spots() {
  cv::Mat image(480, 640, CV_8UC3, cv::Scalar(30, 40, 50));
  cv::circle(image, {160, 120}, 70, cv::Scalar(240, 60, 60), cv::FILLED);
  cv::circle(image, {480, 330}, 90, cv::Scalar(60, 230, 80), cv::FILLED);
  cv::circle(image, {350, 260}, 40, cv::Scalar(70, 90, 250), cv::FILLED);
  cv::GaussianBlur(image, image, cv::Size(0, 0), 12);
  return image;
}

struct Answers {
  std::string pointsModel, cropModel, pointsColor, cropColor;
  int headlights = -1;
  bool operator==(const Answers& o) const {
    return pointsModel == o.pointsModel && cropModel == o.cropModel && pointsColor == o.pointsColor &&
           cropColor == o.cropColor && headlights == o.headlights;
  }
};

Answers answersFor(RecognizerBrandmodel& r, const Frame& frame) {
  const std::vector<ZNPoint> plate = {{290, 300}, {390, 304}, {390, 325}, {290, 321}};
  Answers a;
  const auto points =
      r.recognizeBrandModelOnQuadrangle(frame, plate, false, PlateCountry::RU, false, RussianNumberType{1});
  const auto crop = r.recognizeBrandModelOnRect(frame, {60, 40, 500, 380});
  a.pointsModel = points.empty() ? "" : points[0].vehicle.brandModel();
  a.cropModel = crop.empty() ? "" : crop[0].vehicle.brandModel();
  a.pointsColor = r.recognizeColorOnQuadrangle(frame, plate, false, PlateCountry::RU, false, RussianNumberType{1});
  a.cropColor = r.recognizeColorOnRect(frame, {60, 40, 500, 380});
  a.headlights = r.recognizeHeadlights(frame, plate, false, PlateCountry::RU, false, RussianNumberType{1});
  return a;
}

// Networks on `device` and frames on `frameDevice`; every call comes from a thread on device 0. Corners
// located afresh come from a corner network on `device` too, whose eight scores place them in the plate's
// rectangle.
void expectDeviceFramesAnswerAsHostFrames(int device, int frameDevice) {
  support::AttributeContainers nets;
  std::vector<std::shared_ptr<BandScoringBackend>> backends = {
      bandScored(nets.brandModelPoints, 192, 1, rows(8), device),
      bandScored(nets.brandModelCrop, 192, 1, rows(8), device),
      bandScored(nets.colorPoints, 112, 3, colorNetworkLabels(), device),
      bandScored(nets.colorCrop, 112, 3, colorNetworkLabels(), device),
      bandScored(nets.headlights, 224, 3, headlightsLabels(), device)};
  NetContainer<std::string> fourPoints;
  const auto corners = bandScored(fourPoints, 64, 1, std::vector<std::string>(8), device);
  VehicleNetworks networks = nets.view();
  networks.locateCorners = [&fourPoints](const cv::Mat& host, const GpuImageBuffer& onDevice, const cv::Rect& rect) {
    std::vector<cv::Point2f> located;
    cv::Rect refined;
    locatePlateCorners(host, onDevice, rect, fourPoints, 2, located, refined);
    return located;
  };
  RecognizerBrandmodel recognizer(nullptr, networks);

  cv::Mat image = spots();
  const Answers host = answersFor(recognizer, support::hostFrame(image));
  const std::size_t deviceBlocks = cuda_emu::liveDeviceBlocks();

  for (const int channels : {3, 4}) {
    cv::Mat deviceImage = image;
    if (channels == 4) cv::cvtColor(image, deviceImage, cv::COLOR_BGR2BGRA);
    void* memory = nullptr;
    const std::size_t bytes = deviceImage.step[0] * deviceImage.rows;
    ASSERT_EQ(cudaSetDevice(frameDevice), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&memory, bytes), cudaSuccess);
    cudaMemcpy(memory, deviceImage.data, bytes, cudaMemcpyHostToDevice);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    const Frame frame(memory, deviceImage.cols, deviceImage.rows, deviceImage.step[0], FrameDevice::GPU,
                      channels == 4 ? FrameColor::BGRA : FrameColor::BGR, 7);
    const Answers onDevice = answersFor(recognizer, frame);
    // Corners located on the device, from the frame's pixels: two passes of the corner network.
    const std::size_t cornerPasses = corners->blobs.size();
    const std::vector<ZNPoint> plate = {{290, 300}, {390, 304}, {390, 325}, {290, 321}};
    EXPECT_FALSE(
        recognizer.recognizeColorOnQuadrangle(frame, plate, true, PlateCountry::RU, false, RussianNumberType{1})
            .empty());
    ASSERT_EQ(corners->blobs.size(), cornerPasses + 2);
    EXPECT_GT(cv::sum(corners->blobs.back())[0], 0.0);
    // No copy is left behind, and the calling thread is back on its device, whatever the passes selected.
    EXPECT_EQ(cuda_emu::liveDeviceBlocks(), deviceBlocks + 1);
    int current = -1;
    cudaGetDevice(&current);
    EXPECT_EQ(current, 0);
    cudaSetDevice(frameDevice);
    cudaFree(memory);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    EXPECT_TRUE(onDevice == host) << channels << " channels: " << onDevice.pointsModel << "/" << host.pointsModel << " "
                                  << onDevice.cropModel << "/" << host.cropModel << " " << onDevice.pointsColor << "/"
                                  << host.pointsColor << " " << onDevice.cropColor << "/" << host.cropColor << " "
                                  << onDevice.headlights << "/" << host.headlights;
  }
  // The device inputs are the host inputs up to sampling: compare the last host and device passes.
  for (const auto& backend : backends) {
    ASSERT_GE(backend->blobs.size(), 3u);
    const cv::Mat& h = backend->blobs[0];
    const cv::Mat& d = backend->blobs[1];
    ASSERT_EQ(h.total(), d.total());
    const cv::Mat hv(1, static_cast<int>(h.total()), CV_32F, const_cast<float*>(h.ptr<float>()));
    const cv::Mat dv(1, static_cast<int>(d.total()), CV_32F, const_cast<float*>(d.ptr<float>()));
    EXPECT_LT(cv::norm(hv, dv, cv::NORM_L1) / static_cast<double>(h.total()), 0.02) << &backend - backends.data();
  }
}

TEST(VehicleAttributesOnDevice, DeviceFramesAnswerAsHostFrames) { expectDeviceFramesAnswerAsHostFrames(0, 0); }

// The crop kernels run on the networks' device 1, not on the calling thread's device 0.
TEST(VehicleAttributesOnDevice, DeviceFramesOnTheNetworksDevice1AnswerAsHostFrames) {
  expectDeviceFramesAnswerAsHostFrames(1, 1);
}

// A frame that device 0 holds (as the plug-in converts it on its host thread) reaches the networks of
// device 1 as a copy made there: no kernel of device 1 reads device 0's memory.
TEST(VehicleAttributesOnDevice, FramesOfDevice0AnswerWithTheNetworksOnDevice1) {
  expectDeviceFramesAnswerAsHostFrames(1, 0);
}

}  // namespace
