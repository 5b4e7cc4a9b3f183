#include "gpu/batch_networks.h"
#include "gpu/batch_plate_detector.h"

#include "batch_fixture.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ZorvanNumbers {
namespace {

using BatchNetworks = BatchFixture;

// 70 items through the type network run as chunks of its maximal batch (64) and the rest (6); every item
// gets its scores and its rectified plate image.
TEST_F(BatchNetworks, TypeNetworkRunsItemsInChunksOfItsMaximalBatch) {
  std::vector<GpuPlateItem> items = BatchFixture::items(70, 0);
  for (GpuPlateItem& item : items) {
    item.typeScores.clear();
    item.plateImage = cv::Mat();
  }
  gpu::BatchTypeNet net({PlateCountry::RU});
  net.process(views, 1, items, list.plateTypeNet);
  EXPECT_EQ(takeWarps(), (std::vector<int>{64, 6}));
  for (const GpuPlateItem& item : items) {
    EXPECT_FALSE(item.typeScores.empty());
    EXPECT_EQ(item.plateImage.size(), cv::Size(128, 32));
    EXPECT_EQ(item.typeScores, items.front().typeScores);
  }
}

// A corner output with fewer than eight values per item, or with a value that is not finite, is refused
// before any row is read.
TEST_F(BatchNetworks, CornerOutputTooShortOrNotFiniteIsRefused) {
  std::vector<GpuPlateItem> items = BatchFixture::items(2, 0);
  std::vector<float> values(64, 0.5f);
  std::vector<cv::Mat> outputs{cv::Mat(2, 4, CV_32F, values.data())};
  gpu::Batch4Points net;
  EXPECT_THROW(net.decode(outputs, items, {0, 2}), std::runtime_error);

  outputs = {cv::Mat(2, 8, CV_32F, values.data())};
  net.decode(outputs, items, {0, 2});
  EXPECT_EQ(items[1].corners[2], cv::Point2f(100, 55));

  // Corners that are not numbers would reach int pixels: refused as well.
  for (const float odd : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    values[13] = odd;
    EXPECT_THROW(net.decode(outputs, items, {0, 2}), std::runtime_error);
  }
}

// The detector's input is 1/2.5 of the frame, kept within the network's input sizes (65 x 65 to
// 1920 x 1440): larger frames are shrunk further with their proportions, as far as the largest input.
TEST(PlateDetectorInputSize, TwoFifthsOfTheFrameWithinTheNetworksSizes) {
  NetParams limits;
  limits.minWidth = limits.minHeight = 65;
  limits.maxWidth = 1920;
  limits.maxHeight = 1440;
  struct Case {
    cv::Size frame, input;
  };
  const Case cases[] = {
      {{1920, 1080}, {768, 432}},   {{1280, 720}, {512, 288}},    {{4800, 3600}, {1920, 1440}},
      {{6144, 3456}, {1920, 1080}}, {{5120, 2880}, {1920, 1080}}, {{7680, 4320}, {1920, 1080}},
      {{4803, 120}, {1920, 65}},    {{200, 3603}, {80, 1440}},    {{100, 100}, {65, 65}},
  };
  for (const Case& c : cases) EXPECT_EQ(plateDetectorInputSize(c.frame, limits), c.input) << c.frame;
  // A network without stated sizes takes the plain 1/2.5.
  EXPECT_EQ(plateDetectorInputSize({6144, 3456}, NetParams{}), cv::Size(2457, 1382));
}

// 6K and 5K frames are read at the detector's largest input instead of being written past it: the kernel
// fills 1920 x 1080 and the boxes come in frame pixels.
TEST_F(BatchNetworks, PlateDetectorShrinksFramesBeyondItsLargestInputToIt) {
  std::vector<cv::Size> grids;
  cuda_emu::setLaunchObserver([&](const std::string& name, dim3 grid, dim3) {
    if (name.find("kern_batch_2gray_resize_2float") != std::string::npos)
      grids.emplace_back(static_cast<int>(grid.x), static_cast<int>(grid.y));
  });
  auto buffer = std::make_shared<DeviceBuffer>();
  std::vector<FrameInfo> batch(1);
  batch[0].buffer = buffer;
  BatchPlateDetector detector;
  std::vector<std::vector<PlateBox>> boxes;
  // The view (the fixture's frame) is what the kernel reads; the detector takes the size from the buffer.
  for (const cv::Size size : {cv::Size(6144, 3456), cv::Size(5120, 2880)}) {
    buffer->width = size.width;
    buffer->height = size.height;
    EXPECT_EQ(detector.detectBatch(batch, views, 1, boxes, list.plateDetectorNet), 0) << size;
    for (const PlateBox& box : boxes.at(0)) {
      EXPECT_LE(box.x2, static_cast<float>(size.width)) << size;
      EXPECT_LE(box.y2, static_cast<float>(size.height)) << size;
    }
  }
  EXPECT_EQ(grids, std::vector<cv::Size>(2, cv::Size(60, 135)));
}

// Frames are grouped by width and height together, each group's positions in batch order.
TEST(BatchPlateDetectorGroups, FramesShareAGroupOnlyWithFramesOfTheSameSize) {
  const std::vector<cv::Size> sizes = {{1920, 1080}, {1280, 720},  {1920, 1080},
                                       {1920, 720},  {1280, 1080}, {1920, 1080}};
  std::vector<FrameInfo> batch(sizes.size());
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    batch[k].buffer = std::make_shared<DeviceBuffer>();
    batch[k].buffer->width = sizes[k].width;
    batch[k].buffer->height = sizes[k].height;
  }
  const std::map<std::pair<int, int>, std::vector<int>> expected = {
      {{1920, 1080}, {0, 2, 5}}, {{1280, 720}, {1}}, {{1920, 720}, {3}}, {{1280, 1080}, {4}}};
  EXPECT_EQ(groupFramesBySize(batch), expected);
}

// Three frames of one size and two of another, interleaved: one resize and one forward pass per size,
// and a box list for every frame.
TEST_F(BatchNetworks, PlateDetectorRunsOnePassPerFrameSize) {
  std::vector<int> resizes;
  cuda_emu::setLaunchObserver([&](const std::string& name, dim3 grid, dim3) {
    if (name.find("kern_batch_2gray_resize_2float") != std::string::npos) resizes.push_back(static_cast<int>(grid.z));
  });
  // Every frame's view is the fixture's frame; the detector takes the sizes from the buffers.
  void* fiveViews = nullptr;
  const gpu::PtrStepSz<unsigned char> view{static_cast<unsigned char*>(frame), 200, 200, 120};
  const std::vector<gpu::PtrStepSz<unsigned char>> hostViews(5, view);
  ASSERT_EQ(cudaMalloc(&fiveViews, sizeof(view) * hostViews.size()), cudaSuccess);
  cudaMemcpy(fiveViews, hostViews.data(), sizeof(view) * hostViews.size(), cudaMemcpyHostToDevice);
  const std::vector<cv::Size> sizes = {{400, 240}, {300, 180}, {400, 240}, {300, 180}, {400, 240}};
  std::vector<FrameInfo> batch(sizes.size());
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    batch[k].buffer = std::make_shared<DeviceBuffer>();
    batch[k].buffer->width = sizes[k].width;
    batch[k].buffer->height = sizes[k].height;
  }
  BatchPlateDetector detector;
  std::vector<std::vector<PlateBox>> boxes;
  EXPECT_EQ(detector.detectBatch(batch, fiveViews, 1, boxes, list.plateDetectorNet), 0);
  cudaFree(fiveViews);
  std::sort(resizes.begin(), resizes.end());
  EXPECT_EQ(resizes, (std::vector<int>{2, 3}));
  EXPECT_EQ(boxes.size(), sizes.size());
}

}  // namespace
}  // namespace ZorvanNumbers
