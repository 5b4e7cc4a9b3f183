/*
 * Tests the grey and multiply kernels, first through their launchers and then through
 * GpuImageBuffer::toGrayGpu, which also picks the conversion and prepares the destination. The
 * launchers get views of cv::Mat memory, which works because device memory is host memory on the
 * emulator. Grey results are held against cvtColor within one level, or against values worked out
 * by hand.
 */
#include "image/gpu_image_buffer.h"
#include "image/image_launchers.h"
#include "kernel_forms.h"
#include "kernel_test_support.h"

#include <cuda_runtime_api.h>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace ZorvanNumbers {
namespace {

TEST(EmulatedKernels, EveryKernelInstanceHasItsCpuForm) {
  // This number has to follow when kernel forms are added or removed. In the next check front() is
  // evaluated only on failure, when the list has an entry.
  EXPECT_EQ(kernelFormCount(), 27);
  EXPECT_TRUE(unregisteredKernelForms().empty()) << unregisteredKernelForms().front();
}

// Truncated grey against OpenCV's rounded one, on odd sizes with padded rows.
TEST(GreyKernel, MatchesCvtColorWithinRounding) {
  struct Case {
    int type;
    int code;
    int padding;
  };
  for (const Case c : {Case{CV_8UC3, cv::COLOR_BGR2GRAY, 5}, Case{CV_8UC4, cv::COLOR_BGRA2GRAY, 3},
                       Case{CV_8UC3, cv::COLOR_BGR2GRAY, 0}}) {
    cv::Mat src = paddedImage(19, 37, c.type, c.padding);
    cv::Mat grey = paddedImage(19, 37, CV_8UC1, 11);
    // The view's pixel type is fixed at compile time, so the run-time type of the image has to
    // select the matching call.
    if (c.type == CV_8UC3) {
      gpu::launch_to_gray(viewOf<uchar3>(src), viewOf<uchar1>(grey));
    } else {
      gpu::launch_to_gray(viewOf<uchar4>(src), viewOf<uchar1>(grey));
    }
    cv::Mat expected;
    cv::cvtColor(src, expected, c.code);
    cv::Mat difference;
    cv::absdiff(grey, expected, difference);
    double worst = 0;
    cv::minMaxLoc(difference, nullptr, &worst);
    EXPECT_LE(worst, 1.0) << "type " << c.type;
  }
}

TEST(GreyKernel, HandValuesAndOnePixel) {
  cv::Mat src(1, 3, CV_8UC3);
  // Channels are in BGR order. White gives 255, red 0.299 x 255 = 76.2 and blue 0.114 x 255 =
  // 29.1, with the fraction dropped.
  src.at<cv::Vec3b>(0, 0) = {255, 255, 255};
  src.at<cv::Vec3b>(0, 1) = {0, 0, 255};
  src.at<cv::Vec3b>(0, 2) = {255, 0, 0};
  cv::Mat grey(1, 3, CV_8UC1, cv::Scalar(9));
  gpu::launch_to_gray(viewOf<uchar3>(src), viewOf<uchar1>(grey));
  EXPECT_EQ(grey.at<uchar>(0, 0), 255);
  EXPECT_EQ(grey.at<uchar>(0, 1), 76);
  EXPECT_EQ(grey.at<uchar>(0, 2), 29);

  // Green gives 0.587 x 255 = 149.7, which is cut to 149 where rounding would give 150. The alpha
  // of 200 has no influence.
  cv::Mat pixel(1, 1, CV_8UC4, cv::Scalar(0, 255, 0, 200));
  cv::Mat one(1, 1, CV_8UC1, cv::Scalar(0));
  gpu::launch_to_gray(viewOf<uchar4>(pixel), viewOf<uchar1>(one));
  EXPECT_EQ(one.at<uchar>(0, 0), 149);
}

TEST(GreyKernel, ToGrayGpuReusesTheDestinationAndIgnoresOtherCodes) {
  cv::Mat src = paddedImage(7, 9, CV_8UC3, 2);
  const GpuImageBuffer image(src.rows, src.cols, CV_8UC3, src.data, src.step[0]);
  cv::Mat memory(16, 16, CV_8UC1, cv::Scalar(3));
  GpuImageBuffer destination(16, 16, CV_8UC1, memory.data);

  // Not a grey code, so the destination keeps its size as well as its pixels.
  image.toGrayGpu(destination, cv::COLOR_BGR2RGB);
  EXPECT_EQ(destination.size(), cv::Size(16, 16));
  EXPECT_EQ(memory.at<uchar>(0, 0), 3);

  image.toGrayGpu(destination, cv::COLOR_BGR2GRAY);
  ASSERT_EQ(destination.data, memory.data);  // large enough: no new allocation
  EXPECT_FALSE(destination.owns);
  EXPECT_EQ(destination.size(), src.size());
  EXPECT_EQ(destination.step, 9u);
  // The result lies in tight rows of 9 bytes, while memory still describes rows of 16, so the same
  // bytes need a new header.
  const cv::Mat grey(7, 9, CV_8UC1, memory.data);
  cv::Mat expected;
  cv::cvtColor(src, expected, cv::COLOR_BGR2GRAY);
  EXPECT_LE(cv::norm(grey, expected, cv::NORM_INF), 1.0);
}

TEST(GreyKernel, ToGrayGpuAllocatesAnEmptyDestinationOnTheDevice) {
  // Without padding the image is continuous, so one copy of 5 x 11 x 4 = 220 bytes moves it all.
  cv::Mat host = paddedImage(5, 11, CV_8UC4, 0);
  void* device = nullptr;
  ASSERT_EQ(cudaMalloc(&device, host.total() * 4), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(device, host.data, host.total() * 4, cudaMemcpyHostToDevice), cudaSuccess);
  {
    const GpuImageBuffer image(cv::Size(11, 5), CV_8UC4, device);
    GpuImageBuffer grey;
    image.toGrayGpu(grey, cv::COLOR_BGRA2GRAY);
    EXPECT_TRUE(grey.owns);
    EXPECT_EQ(grey.step, 11u);
    cv::Mat downloaded;
    grey.download(downloaded);
    cv::Mat expected;
    cv::cvtColor(host, expected, cv::COLOR_BGRA2GRAY);
    EXPECT_LE(cv::norm(downloaded, expected, cv::NORM_INF), 1.0);
  }
  // Only grey owned its memory; the block under image is still the test's to free.
  cudaFree(device);
}

TEST(MultiplyKernel, KeepsTheLowByteOfEveryChannel) {
  cv::Mat mask = (cv::Mat_<uchar>(1, 3) << 0, 1, 2);
  cv::Mat image(1, 3, CV_8UC4, cv::Scalar(200, 100, 7, 255));
  gpu::launch_multiply(viewOf<uchar1>(mask), viewOf<uchar4>(image));
  EXPECT_EQ(image.at<cv::Vec4b>(0, 0), cv::Vec4b(0, 0, 0, 0));
  EXPECT_EQ(image.at<cv::Vec4b>(0, 1), cv::Vec4b(200, 100, 7, 255));
  // The products wrap at 256: 200 x 2 = 400 leaves 144 and 255 x 2 = 510 leaves 254. Alpha is
  // multiplied like the other channels.
  EXPECT_EQ(image.at<cv::Vec4b>(0, 2), cv::Vec4b(144, 200, 14, 254));
}

}  // namespace
}  // namespace ZorvanNumbers
