/*
 * Checks the frame that presents an image as separate luma, Cb and Cr planes: its layout, its
 * samples, its contracts, its reuse by Refill and the images it refuses. Expected samples come
 * from OpenCV's own conversion. Chroma planes are half the image size, rounded up, and the bytes
 * that pad a row have to be zero.
 */
#include "planar_frame.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <vector>

#include "planar_reference.h"

namespace ZorvanHost {
namespace {

TEST(PlanarFrame, OddSizedColourFrameBecomesPaddedPlanar420) {
  const cv::Scalar bgr(30, 140, 220);
  const cv::Mat image(121, 161, CV_8UC3, bgr);
  PlanarFrame frame(image, 1234);

  EXPECT_EQ(frame.GetTimestamp(), 1234u);
  EXPECT_EQ(frame.GetWidth(), 161u);
  EXPECT_EQ(frame.GetHeight(), 121u);
  // A luma row of 161 bytes is padded to 192. Chroma is (161 + 1) / 2 = 81 by (121 + 1) / 2 = 61,
  // its rows padded to 96, and the plane size counts that padding.
  EXPECT_EQ(frame.GetStride0(), 192u);
  EXPECT_EQ(frame.GetStride1(), 96u);
  EXPECT_EQ(frame.GetStride2(), 96u);
  EXPECT_EQ(frame.GetPlane1Size(), 96u * 61u);

  cv::Mat ycrcb;
  cv::cvtColor(image, ycrcb, cv::COLOR_BGR2YCrCb);
  // The image has a single colour, so one converted pixel stands for them all and averaging the
  // chroma changes nothing. OpenCV orders the channels Y, Cr, Cb, hence index 1 for Cr and 2 for
  // Cb.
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
    // The 24 samples run from 0 to 207 without a repeat, so a shifted or swapped row would show.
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
  // The frame lives on the stack, so Release may count the call but not delete the object.
  frame.Release();
  EXPECT_EQ(frame.ReleaseCount(), 1);
}

// Demands exact equality, without a tolerance. The compared views leave out the row padding, which
// is therefore checked apart.
void ExpectPlanes(const PlanarFrame& frame, const cv::Mat& bgr) {
  const std::vector<cv::Mat> expected = ReferencePlanes(bgr);
  const std::vector<cv::Mat> planes = FramePlanes(frame);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cv::countNonZero(planes[i] != expected[i]), 0) << "plane " << i;
  }
  EXPECT_TRUE(PaddingIsZero(frame));
}

// A refilled frame carries exactly the planes of its image, in the memory of the last frame while the size
// stays; another size changes the layout.
TEST(PlanarFrame, RefilledFrameCarriesItsImageInTheSameMemory) {
  // The fixed seed gives the same images on every run.
  cv::RNG rng(7);
  const auto randomImage = [&rng](int rows, int cols, int type) {
    cv::Mat image(rows, cols, type);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
  };
  const cv::Mat first = randomImage(720, 1280, CV_8UC3);
  const cv::Mat second = randomImage(720, 1280, CV_8UC3);
  PlanarFrame frame(first, 1);
  ExpectPlanes(frame, first);
  frame.Release();
  const uint8_t* planes[] = {frame.GetPlane0(), frame.GetPlane1(), frame.GetPlane2()};
  frame.Refill(second, 2);
  EXPECT_EQ(frame.GetPlane0(), planes[0]);
  EXPECT_EQ(frame.GetPlane1(), planes[1]);
  EXPECT_EQ(frame.GetPlane2(), planes[2]);
  EXPECT_EQ(frame.GetTimestamp(), 2u);
  // The Release above had raised the count to 1; Refill starts it again from 0.
  EXPECT_EQ(frame.ReleaseCount(), 0);
  ExpectPlanes(frame, second);

  // Shrinks the same frame to a single pixel and then grows it again. Odd sizes round chroma up: 7
  // by 3 gives 4 by 2, and 1 by 1 keeps one chroma sample.
  for (const cv::Size size : {cv::Size(161, 121), cv::Size(7, 3), cv::Size(5, 3), cv::Size(1, 1), cv::Size(640, 480)}) {
    const cv::Mat image = randomImage(size.height, size.width, CV_8UC3);
    frame.Refill(image, 3);
    EXPECT_EQ(frame.GetWidth(), static_cast<uint32_t>(size.width));
    ExpectPlanes(frame, image);
  }
  const cv::Mat grey = randomImage(6, 40, CV_8UC1);
  frame.Refill(grey, 4);
  EXPECT_EQ(frame.GetStride0(), 64u);
  cv::Mat greyBgr;
  // The reference takes only BGR. Three equal channels give chroma 128, the neutral value a grey
  // image must get.
  cv::cvtColor(grey, greyBgr, cv::COLOR_GRAY2BGR);
  ExpectPlanes(frame, greyBgr);
  EXPECT_THROW(frame.Refill(cv::Mat(), 5), std::invalid_argument);
}

TEST(PlanarFrame, RejectsImagesItCannotCarry) {
  // One image for each reason to refuse: no pixels, 16-bit samples, four channels.
  EXPECT_THROW(PlanarFrame(cv::Mat(), 0), std::invalid_argument);
  EXPECT_THROW(PlanarFrame(cv::Mat(2, 2, CV_16UC3), 0), std::invalid_argument);
  EXPECT_THROW(PlanarFrame(cv::Mat(2, 2, CV_8UC4), 0), std::invalid_argument);
}

}  // namespace
}  // namespace ZorvanHost
