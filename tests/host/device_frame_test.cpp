/*
 * Checks how a planar frame is laid out once it is copied to a CUDA device, and what happens when
 * there is none. The first test reads the device memory back and compares it with the planar
 * source byte by byte; the second hides the emulated device.
 */
#include "device_frame.h"

#include <cuda_runtime_api.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "cuda_emu/device.h"
#include "host_error.h"
#include "planar_frame.h"
#include "zkt8/contract.h"

namespace ZorvanHost {
namespace {

// An odd size: the chroma pairs of a row (3 pairs, 6 bytes) are wider than the luma row (5 bytes).
TEST(DeviceFrame, HoldsTheLumaRowsThenTheInterleavedChromaUnderOnePitch) {
  // A 5 x 3 image has 3 x 2 chroma samples, as halves round up.
  cv::Mat image(3, 5, CV_8UC3);
  cv::randu(image, 0, 256);
  const PlanarFrame planar(image, 1234);
  const DeviceFrame frame(planar);
  EXPECT_EQ(frame.GetTimestamp(), 1234u);
  EXPECT_EQ(frame.GetWidth(), 5u);
  EXPECT_EQ(frame.GetHeight(), 3u);
  ASSERT_GE(frame.GetPitch(), 6u);
  EXPECT_EQ(ZKT8::QueryContractAs<ZKT8::MFF::ICompositeBuffer2>(
                static_cast<ZKT8::IContract*>(const_cast<DeviceFrame*>(&frame))),
            &frame);

  const std::size_t pitch = frame.GetPitch();
  // Five rows: 3 of luma, then 2 of chroma.
  std::vector<std::uint8_t> bytes(pitch * 5);
  ASSERT_EQ(cudaMemcpy(bytes.data(), frame.GetData(), bytes.size(), cudaMemcpyDeviceToHost), cudaSuccess);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(bytes[y * pitch + x], planar.GetPlane0()[y * planar.GetStride0() + x]) << x << "," << y;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      // Pair x lies at bytes 2x and 2x + 1, plane 1 first. For x = 2, y = 1 that is row 4, bytes 4
      // and 5.
      EXPECT_EQ(bytes[(3 + y) * pitch + 2 * x], planar.GetPlane1()[y * planar.GetStride1() + x]) << x << "," << y;
      EXPECT_EQ(bytes[(3 + y) * pitch + 2 * x + 1], planar.GetPlane2()[y * planar.GetStride2() + x]) << x << "," << y;
    }
  }
}

TEST(DeviceFrame, WithoutADeviceThereIsNoneToPutFramesOn) {
  EXPECT_TRUE(DeviceFrame::DeviceAvailable());
  // Leaves no device until the end of the test; the check before it shows that there was one.
  cuda_emu::ScopedDevice none(0);
  EXPECT_FALSE(DeviceFrame::DeviceAvailable());
  const PlanarFrame planar(cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3)), 1);
  EXPECT_THROW(DeviceFrame frame(planar), HostError);
}

}  // namespace
}  // namespace ZorvanHost
