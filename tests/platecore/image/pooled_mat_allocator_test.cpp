#include "image/pooled_mat_allocator.h"

#include <gtest/gtest.h>

#include <thread>

#include <opencv2/imgproc.hpp>

namespace ZorvanNumbers {
namespace {

// An odd size of its own, so that other tests' images in the shared pool do not interfere.
const cv::Size kSize(321, 123);

TEST(PooledMat, StorageComesBackOnlyOnceNoOneHoldsIt) {
  cv::Mat first = pooledMat(kSize, CV_8UC1);
  const uchar* storage = first.data;
  cv::Mat view = first(cv::Rect(10, 10, 20, 20));
  first.release();
  // A view still holds the storage: a new image gets other storage.
  cv::Mat second = pooledMat(kSize, CV_8UC1);
  EXPECT_NE(second.data, storage);
  view.release();
  cv::Mat third = pooledMat(kSize, CV_8UC1);
  EXPECT_EQ(third.data, storage);
  EXPECT_EQ(third.size(), kSize);
  EXPECT_TRUE(third.isContinuous());
}

TEST(PooledMat, OtherByteSizeGetsOtherStorage) {
  cv::Mat grey = pooledMat(kSize, CV_8UC1);
  const uchar* storage = grey.data;
  grey.release();
  cv::Mat colour = pooledMat(kSize, CV_8UC3);
  EXPECT_NE(colour.data, storage);
  EXPECT_EQ(colour.type(), CV_8UC3);
}

TEST(PooledMat, OperationsWriteIntoItAndCopiesAreOrdinary) {
  cv::Mat source(kSize, CV_8UC1);
  cv::randu(source, 0, 256);
  cv::Mat pooled = pooledMat(kSize, CV_8UC1);
  const uchar* storage = pooled.data;
  source.copyTo(pooled);
  EXPECT_EQ(pooled.data, storage);
  EXPECT_EQ(cv::norm(source, pooled, cv::NORM_INF), 0.0);
  cv::Mat copy = pooled.clone();
  pooled.release();
  EXPECT_EQ(cv::norm(copy, source, cv::NORM_INF), 0.0);
  copy.release();  // not from the pool: nothing comes back for it
  cv::Mat again = pooledMat(kSize, CV_8UC1);
  EXPECT_EQ(again.data, storage);
  cv::Mat other = pooledMat(kSize, CV_8UC1);
  EXPECT_NE(other.data, storage);
}

// A crop of a pooled frame resized in place (as a network's input is made) is not pooled storage.
TEST(PooledMat, ImagesMadeFromItAtOtherSizesAreOrdinary) {
  cv::Mat frame = pooledMat(kSize, CV_8UC1);
  frame.setTo(9);
  const std::size_t kept = PooledMatAllocator::instance().keptBytes();
  cv::Mat crop = frame(cv::Rect(0, 0, 50, 40));
  cv::resize(crop, crop, cv::Size(31, 17));
  cv::Mat assigned = frame;
  assigned.create(cv::Size(45, 45), CV_8UC3);
  crop.release();
  assigned.release();
  EXPECT_EQ(PooledMatAllocator::instance().keptBytes(), kept);
  const uchar* storage = frame.data;
  frame.release();
  EXPECT_EQ(PooledMatAllocator::instance().keptBytes(),
            kept + static_cast<std::size_t>(kSize.area()));  // the frame's own comes back
  const cv::Mat again = pooledMat(kSize, CV_8UC1);
  EXPECT_EQ(again.data, storage);
}

TEST(PooledMat, StorageLastHeldOnAnotherThreadComesBack) {
  cv::Mat image = pooledMat(kSize, CV_8UC1);
  const uchar* storage = image.data;
  std::thread([held = std::move(image)]() mutable {
    held.setTo(7);
    held.release();
  }).join();
  const cv::Mat again = pooledMat(kSize, CV_8UC1);
  EXPECT_EQ(again.data, storage);
  EXPECT_EQ(again.at<uchar>(5, 5), 7);  // pixels are left as they were
  EXPECT_LE(PooledMatAllocator::instance().keptBytes(), PooledMatAllocator::kMaxKeptBytes);
}

}  // namespace
}  // namespace ZorvanNumbers
