#include "planar_frame.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace ZorvanHost {
namespace {

// One plane of the frame as an image (without the row padding).
cv::Mat Plane(const uint8_t* data, uint32_t stride, int width, int height) {
  return cv::Mat(height, width, CV_8UC1, const_cast<uint8_t*>(data), stride);
}

TEST(PlanarFrame, OddSizedColourFrameBecomesPaddedPlanar420) {
  const cv::Scalar bgr(30, 140, 220);
  const cv::Mat image(121, 161, CV_8UC3, bgr);
  PlanarFrame frame(image, 1234);

  EXPECT_EQ(frame.GetTimestamp(), 1234u);
  EXPECT_EQ(frame.GetWidth(), 161u);
  EXPECT_EQ(frame.GetHeight(), 121u);
  EXPECT_EQ(frame.GetStride0(), 192u);
  EXPECT_EQ(frame.GetStride1(), 96u);
  EXPECT_EQ(frame.GetStride2(), 96u);
  EXPECT_EQ(frame.GetPlane1Size(), 96u * 61u);

  cv::Mat ycrcb;
  cv::cvtColor(image, ycrcb, cv::COLOR_BGR2YCrCb);
  const cv::Vec3b expected = ycrcb.at<cv::Vec3b>(0, 0);
  const cv::Mat luma = Plane(frame.GetPlane0(), frame.GetStride0(), 161, 121);
  const cv::Mat cb = Plane(frame.GetPlane1(), frame.GetStride1(), 81, 61);
  const cv::Mat cr = Plane(frame.GetPlane2(), frame.GetStride2(), 81, 61);
  EXPECT_EQ(cv::countNonZero(luma != expected[0]), 0);
  EXPECT_EQ(cv::countNonZero(cr != expected[1]), 0);
  EXPECT_EQ(cv::countNonZero(cb != expected[2]), 0);
}

TEST(PlanarFrame, LumaFollowsTheImageAndGreyImagesHaveNeutralChroma) {
  cv::Mat grey(4, 6, CV_8UC1);
  for (int i = 0; i < grey.rows * grey.cols; ++i) {
    grey.data[i] = static_cast<uint8_t>(i * 9);
  }
  PlanarFrame frame(grey, 0, 1);
  EXPECT_EQ(frame.GetStride0(), 6u) << "no padding with an alignment of 1";
  EXPECT_EQ(cv::countNonZero(Plane(frame.GetPlane0(), frame.GetStride0(), 6, 4) != grey), 0);
  EXPECT_EQ(cv::countNonZero(Plane(frame.GetPlane1(), frame.GetStride1(), 3, 2) != 128), 0);
  EXPECT_EQ(cv::countNonZero(Plane(frame.GetPlane2(), frame.GetStride2(), 3, 2) != 128), 0);
}

TEST(PlanarFrame, OffersItsPlanarViewAndCountsReleases) {
  PlanarFrame frame(cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(0)), 5);
  ZKT8::IContract* contract = static_cast<ZKT8::MFF::IPlanarBuffer*>(&frame);
  EXPECT_EQ(ZKT8::QueryContractAs<ZKT8::MFF::IPlanarBuffer>(contract), &frame);
  EXPECT_NE(ZKT8::QueryContractAs<ZKT8::MFF::IMediaFrame>(contract), nullptr);
  EXPECT_EQ(ZKT8::QueryContractAs<ZKT8::MFF::ICompositeBuffer2>(contract), nullptr);
  frame.Release();
  EXPECT_EQ(frame.ReleaseCount(), 1);
}

TEST(PlanarFrame, RejectsImagesItCannotCarry) {
  EXPECT_THROW(PlanarFrame(cv::Mat(), 0), std::invalid_argument);
  EXPECT_THROW(PlanarFrame(cv::Mat(2, 2, CV_16UC3), 0), std::invalid_argument);
  EXPECT_THROW(PlanarFrame(cv::Mat(2, 2, CV_8UC4), 0), std::invalid_argument);
}

}  // namespace
}  // namespace ZorvanHost
