/*
 * Exercises GpuImageBuffer in its two roles: wrapping foreign memory, which it describes without
 * freeing, and owning memory made by create, which copies share through a counter until the last
 * holder releases it. Wrapping and counting are tested on the host alone. Tests that need device
 * memory start with REQUIRE_DEVICE and are skipped where there is none. The emulator's block count
 * and ScopedDevice make frees and failed allocations observable.
 */
#include "image/gpu_image_buffer.h"

#include <cuda_emu/device.h>
#include <cuda_runtime_api.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace ZorvanNumbers {
namespace {

// A failing query counts as having no device, so the tests are skipped rather than failed.
bool hasDevice() {
  int count = 0;
  return cudaGetDeviceCount(&count) == cudaSuccess && count > 0;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper the test body would carry on.
#define REQUIRE_DEVICE() \
  if (!hasDevice()) GTEST_SKIP() << "needs a CUDA device (a GPU); this machine has none"

// An owning image over no memory: shares can be counted on the host, and the final
// release frees a null pointer, which CUDA accepts.
GpuImageBuffer fakeOwning() {
  GpuImageBuffer image(4, 4, CV_8UC1, nullptr);
  image.owns = true;
  image.refcount = new int(1);
  // The return is elided or a move, so the caller's image still holds the single share.
  return image;
}

TEST(GpuImageBuffer, DefaultIsEmptyAndZeroRowsAreNot) {
  const GpuImageBuffer empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.data, nullptr);
  EXPECT_EQ(empty.step, 0u);
  EXPECT_FALSE(empty.owns);
  EXPECT_EQ(empty.refcount, nullptr);
  EXPECT_EQ(empty.size(), cv::Size(0, 0));

  std::uint8_t pixel = 0;
  // Emptiness follows the data pointer here, not the size: zero rows over a real address do not
  // count as empty.
  EXPECT_FALSE(GpuImageBuffer(0, 5, CV_8UC1, &pixel).empty());
}

TEST(GpuImageBuffer, WrappingDescribesForeignMemory) {
  std::vector<std::uint8_t> frame(1920 * 1080 * 3, 7);
  {
    // Without a step the rows are tight: 1920 x 3 = 5760 bytes. cv::Size takes the width first,
    // while the constructor with two integers, used for padded below, takes the rows first.
    const GpuImageBuffer packed(cv::Size(1920, 1080), CV_8UC3, frame.data());
    EXPECT_EQ(packed.step, 5760u);
    EXPECT_EQ(packed.rows, 1080);
    EXPECT_EQ(packed.height, 1080);
    EXPECT_EQ(packed.cols, 1920);
    EXPECT_EQ(packed.width, 1920);
    EXPECT_EQ(packed.channels(), 3);
    EXPECT_EQ(packed.size(), cv::Size(1920, 1080));
    EXPECT_EQ(packed.data, frame.data());
    EXPECT_FALSE(packed.owns);
    EXPECT_EQ(packed.refcount, nullptr);

    const GpuImageBuffer padded(1080, 1918, CV_8UC1, frame.data(), 2048);
    EXPECT_EQ(padded.step, 2048u);
    EXPECT_EQ(padded.channels(), 1);
    EXPECT_EQ(GpuImageBuffer(2, 2, CV_8UC4, frame.data()).step, 8u);
    // The step counts bytes, not channels: three pixels of two 4-byte floats make 24.
    EXPECT_EQ(GpuImageBuffer(2, 3, CV_32FC2, frame.data()).step, 24u);
  }
  // Both wrappers are gone by now, and the unchanged sum shows that neither wrote to the pixels.
  EXPECT_EQ(std::accumulate(frame.begin(), frame.end(), 0LL), 7LL * 1920 * 1080 * 3);
}

TEST(GpuImageBuffer, CopiesShareTheCountAndMovesTakeTheShare) {
  GpuImageBuffer first = fakeOwning();
  // Kept separately because first loses its pointer when it is moved from. It stays valid while at
  // least one image holds a share.
  int* counter = first.refcount;
  {
    const GpuImageBuffer second(first);  // NOLINT(performance-unnecessary-copy-initialization): the copy is under test
    EXPECT_EQ(*counter, 2);
    GpuImageBuffer third;
    // Copy construction brought the count to 2 and this assignment brings it to 3; leaving the
    // block destroys both copies and returns it to 1.
    third = second;
    EXPECT_EQ(*counter, 3);
    EXPECT_TRUE(third.owns);
    EXPECT_EQ(third.refcount, counter);
  }
  EXPECT_EQ(*counter, 1);

  GpuImageBuffer taker;
  // The share changes hands, so the count stays at 1 and first is left with nothing to release.
  taker = std::move(first);
  EXPECT_EQ(*counter, 1);
  EXPECT_TRUE(taker.owns);
  EXPECT_EQ(taker.refcount, counter);
  EXPECT_FALSE(first.owns);  // NOLINT(bugprone-use-after-move): the moved-from state is under test
  EXPECT_EQ(first.refcount, nullptr);
  EXPECT_EQ(first.cols, 4);  // the description stays

  // Wrapping images never count.
  std::uint8_t pixel = 0;
  const GpuImageBuffer wrapped(1, 1, CV_8UC1, &pixel);
  const GpuImageBuffer copy(wrapped);
  EXPECT_FALSE(copy.owns);
  EXPECT_EQ(copy.refcount, nullptr);
}

TEST(GpuImageBuffer, AssigningOverAnOwningImageGivesBackItsShare) {
  GpuImageBuffer kept = fakeOwning();
  int* counter = kept.refcount;
  GpuImageBuffer target(kept);
  EXPECT_EQ(*counter, 2);
  std::uint8_t pixel = 0;
  // Wrapping images carry no count, so the old share is given back and none is taken: 2 becomes 1.
  // Assigning kept again restores 2.
  target = GpuImageBuffer(1, 1, CV_8UC1, &pixel);
  EXPECT_EQ(*counter, 1);
  target = kept;
  EXPECT_EQ(*counter, 2);
  GpuImageBuffer& alias = target;
  // If the share were given back before the source was read, the source would be emptied too and
  // the count would stay at 1.
  target = alias;  // self-assignment keeps the share
  EXPECT_EQ(*counter, 2);
}

TEST(GpuImageBuffer, ReleaseOfAWrappingImageFreesNothing) {
  std::vector<std::uint8_t> frame(16, 3);
  GpuImageBuffer wrapped(4, 4, CV_8UC1, frame.data());
  wrapped.release();
  // The description also survives release: a wrapping image still points at its memory.
  EXPECT_EQ(wrapped.data, frame.data());
  EXPECT_EQ(frame[0], 3);
}

TEST(GpuImageBuffer, CreateReusesMemoryThatIsLargeEnough) {
  std::vector<std::uint8_t> frame(640 * 480 * 3);
  // A step wider than the tight 640 x 3 = 1920 reveals whether create rewrites the description; a
  // tight one would look the same either way.
  GpuImageBuffer image(cv::Size(640, 480), CV_8UC3, frame.data(), 4096);

  image.create(cv::Size(640, 480), CV_8UC3);  // same size and type: nothing changes
  EXPECT_EQ(image.step, 4096u);
  EXPECT_EQ(image.data, frame.data());

  // 76,800 bytes fit into the 921,600 described before, so the memory stays and only the
  // description changes, with a tight step. The later 640 x 120 also needs 76,800, so an equal
  // size counts as large enough.
  image.create(cv::Size(320, 240), CV_8UC1);
  EXPECT_EQ(image.data, frame.data());
  EXPECT_FALSE(image.owns);
  EXPECT_EQ(image.step, 320u);
  EXPECT_EQ(image.rows, 240);
  EXPECT_EQ(image.height, 240);
  EXPECT_EQ(image.cols, 320);
  EXPECT_EQ(image.width, 320);
  EXPECT_EQ(image.type, CV_8UC1);

  image.create(cv::Size(640, 120), CV_8UC1);  // exactly the bytes of the shrunk image
  EXPECT_EQ(image.data, frame.data());
}

TEST(GpuImageBuffer, CreateAllocatesWhenTheImageGrows) {
  REQUIRE_DEVICE();
  GpuImageBuffer image;
  image.create(cv::Size(64, 32), CV_8UC3);
  ASSERT_TRUE(image.owns);
  ASSERT_NE(image.refcount, nullptr);
  EXPECT_EQ(*image.refcount, 1);
  EXPECT_EQ(image.step, 192u);
  void* first = image.data;

  // 3072 bytes fit into the 6144 allocated, so the pointer stays. The next size needs 12,288 and
  // gets a new allocation with a count of its own.
  image.create(cv::Size(32, 32), CV_8UC3);
  EXPECT_EQ(image.data, first);
  image.create(cv::Size(64, 64), CV_8UC3);
  EXPECT_TRUE(image.owns);
  EXPECT_EQ(*image.refcount, 1);
  EXPECT_EQ(image.step * image.rows, 64u * 64 * 3);
}

TEST(GpuImageBuffer, SharedAllocationOutlivesTheFirstCopy) {
  REQUIRE_DEVICE();
  // On the heap, so that the first owner can be destroyed while the copy lives on.
  GpuImageBuffer* first = new GpuImageBuffer;
  first->create(cv::Size(16, 16), CV_8UC1);
  const GpuImageBuffer second(*first);
  delete first;
  EXPECT_EQ(*second.refcount, 1);
  // Writes all 16 x 16 = 256 bytes through the surviving copy, which works only if the deleted
  // owner did not free them.
  EXPECT_EQ(cudaMemset(second.data, 5, 256), cudaSuccess);
  cv::Mat host;
  second.download(host);
  EXPECT_EQ(cv::countNonZero(host == 5), 256);
}

// An image made on device 1 is freed there by its last owner, whichever device that thread has selected.
TEST(GpuImageBuffer, MemoryIsFreedOnTheDeviceItWasMadeOn) {
  REQUIRE_DEVICE();
  // The later checks compare against this starting value, so blocks held elsewhere do not disturb
  // them.
  const std::size_t before = cuda_emu::liveDeviceBlocks();
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  auto image = std::make_unique<GpuImageBuffer>();
  image->create(cv::Size(8, 8), CV_8UC3);
  // From here the thread has another device selected than the one that holds the memory. The final
  // release has to free on device 1 and still leave device 0 selected, as the last check shows.
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  EXPECT_EQ(image->device, 1);
  GpuImageBuffer copy(*image);
  EXPECT_EQ(copy.device, 1);
  image.reset();
  EXPECT_EQ(cuda_emu::liveDeviceBlocks(), before + 1);
  copy.release();
  EXPECT_EQ(cuda_emu::liveDeviceBlocks(), before);
  int current = -1;
  ASSERT_EQ(cudaGetDevice(&current), cudaSuccess);
  EXPECT_EQ(current, 0);
}

TEST(GpuImageBuffer, DownloadKeepsTheDeviceRowStep) {
  REQUIRE_DEVICE();
  void* device = nullptr;
  ASSERT_EQ(cudaMalloc(&device, 2048 * 4), cudaSuccess);
  std::vector<std::uint8_t> rows(2048 * 4);
  // 251 does not divide the row step, so the four rows start with 0, 40, 80 and 120, and a row
  // copied to the wrong place would be noticed.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i % 251);
  ASSERT_EQ(cudaMemcpy(device, rows.data(), rows.size(), cudaMemcpyHostToDevice), cudaSuccess);

  const GpuImageBuffer wrapped(4, 1918, CV_8UC1, device, 2048);
  cv::Mat host;
  wrapped.download(host);
  EXPECT_EQ(host.cols, 1918);
  EXPECT_EQ(host.rows, 4);
  EXPECT_EQ(host.step[0], 2048u);
  EXPECT_EQ(host.at<std::uint8_t>(3, 1917), rows[3 * 2048 + 1917]);

  // The shape that allows reuse is the full device row, 2048 one-byte pixels, not the 1918 visible
  // columns.
  cv::Mat full(4, 2048, CV_8UC1);
  const std::uint8_t* before = full.data;
  wrapped.download(full);  // right shape already: the memory is reused
  EXPECT_EQ(full.data, before);
  // The wrapper does not own this block, so the test has to free it.
  cudaFree(device);
}

TEST(GpuImageBuffer, DownloadOfRowsThatAreNotWholePixelsStaysInTheHostImage) {
  REQUIRE_DEVICE();
  // Three-channel rows of 8 bytes: two pixels and two bytes of padding.
  constexpr int kRows = 3;
  void* device = nullptr;
  ASSERT_EQ(cudaMalloc(&device, 8 * kRows), cudaSuccess);
  std::vector<std::uint8_t> rows(8 * kRows);
  std::iota(rows.begin(), rows.end(), std::uint8_t{1});
  ASSERT_EQ(cudaMemcpy(device, rows.data(), rows.size(), cudaMemcpyHostToDevice), cudaSuccess);

  const GpuImageBuffer wrapped(kRows, 2, CV_8UC3, device, 8);
  // Already of the host shape, so its memory is reused: nothing may be written past it.
  cv::Mat whole(kRows + 1, 2, CV_8UC3, cv::Scalar::all(0xEE));
  // The host rows take 6 bytes, 18 in all, and the fourth row of whole is a guard. Copying the 24
  // device bytes in one piece would overwrite it.
  cv::Mat host = whole.rowRange(0, kRows);
  wrapped.download(host);
  ASSERT_EQ(host.data, whole.data);
  ASSERT_EQ(host.size(), cv::Size(2, kRows));
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < 2; ++x) {
      // Device offsets step by 8 per row and so skip the padding: row 1 starts at byte 8, which
      // holds the value 9.
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(host.at<cv::Vec3b>(y, x)[c], rows[static_cast<std::size_t>(y * 8 + x * 3 + c)]) << y << x << c;
    }
  }
  // reshape(1) turns the two pixels into six single values, as countNonZero accepts one channel
  // only.
  EXPECT_EQ(cv::countNonZero(whole.row(kRows).reshape(1) != 0xEE), 0);
  cudaFree(device);
}

TEST(GpuImageBuffer, FailedAllocationIsReportedAndOwnsNothing) {
  // Declared before the image, so it is still in force when the image is destroyed.
  const cuda_emu::ScopedDevice noDevice(0);
  GpuImageBuffer image;
  EXPECT_THROW(image.create(cv::Size(64, 64), CV_8UC1), std::runtime_error);
  EXPECT_FALSE(image.owns);
  EXPECT_EQ(image.refcount, nullptr);
  EXPECT_EQ(image.data, nullptr);
}

TEST(GpuImageBuffer, DownloadOfAnEmptyImageNeedsNoDevice) {
  const GpuImageBuffer empty;
  cv::Mat host(3, 3, CV_8UC1);
  // The host image had nine pixels before, so download must clear it rather than just return.
  empty.download(host);
  EXPECT_TRUE(host.empty());
}

}  // namespace
}  // namespace ZorvanNumbers
