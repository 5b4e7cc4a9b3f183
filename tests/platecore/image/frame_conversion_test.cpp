/*
 * Runs frameToMat over device and colour pairs and checks that the output chosen by the device
 * (cv::Mat, GpuImageBuffer or HuaweiMat) becomes a view of the caller's pixels. The fixture tests
 * go through convert, which turns a std::runtime_error into text to compare. The three outputs are
 * fixture members, so within one test they keep what an earlier conversion left in them. The
 * logger writes to a recording sink, which lets the table test match the logged text with the
 * thrown one.
 */
#include "image/frame_conversion.h"

#include "api/global_logger.h"
#include "image/gpu_image_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>
#include "support/log_recorder.h"

namespace ZorvanNumbers {
namespace {

using RecordingSink = support::RecordingSink;

// Installs a recording sink for one test.
class FrameConversion : public testing::Test {
 protected:
  void SetUp() override { GlobalLogger::setLogSink(&sink); }
  // The logger was given the address of a fixture member, so it has to let go before the fixture
  // is destroyed.
  void TearDown() override { GlobalLogger::setLogSink(nullptr); }

  // The error text of a conversion, or nothing when it succeeds.
  std::optional<std::string> convert(const Frame& frame) {
    // Only std::runtime_error becomes text. cv::Exception derives from std::exception directly and
    // passes through, which the EXPECT_THROW checks below depend on.
    try {
      frameToMat(frame, cpu, gpu, huawei);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::nullopt;
  }

  RecordingSink sink;
  cv::Mat cpu;
  GpuImageBuffer gpu;
  std::shared_ptr<HuaweiMat> huawei = std::make_shared<HuaweiMat>();
};

TEST(FrameColorToCVDepth, TypesOfEveryColour) {
  EXPECT_EQ(frameColorToCVDepth(FrameColor::GRAY), CV_8UC1);
  EXPECT_EQ(frameColorToCVDepth(FrameColor::BGR), CV_8UC3);
  EXPECT_EQ(frameColorToCVDepth(FrameColor::BGRA), CV_8UC4);
  EXPECT_EQ(frameColorToCVDepth(FrameColor::YUV420), CV_8UC1);
  // The nearest values outside the colours 0 to 3, so both ends of the range are probed.
  for (std::int32_t value : {-1, 4}) {
    try {
      frameColorToCVDepth(static_cast<FrameColor>(value));
      // Reached only when the call returns without throwing.
      ADD_FAILURE() << value;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "FrameColor not supported in frameColorToCVDepth");
    }
  }
}

TEST_F(FrameConversion, EveryDeviceAndColourGivesTheViewOrItsError) {
  // An entry equal to this default-constructed text marks a pair that must convert; the loop tests
  // for it with empty().
  const std::string accepted;
  // Rows: devices 0, 1, 2, 3, -1; columns: colours -1, 0, 1, 2, 3, 4.
  const std::vector<std::pair<std::int32_t, std::vector<std::string>>> table = {
      {0,
       {"Unexpected color in CPU mode", accepted, accepted, "Unexpected color in CPU mode",
        "Unexpected color in CPU mode", "Unexpected color in CPU mode"}},
      {1,
       {"Unexpected color in GPU mode", accepted, accepted, accepted, "Unexpected color in GPU mode",
        "Unexpected color in GPU mode"}},
      {2,
       {"Unexpected color in Huawei mode", "Unexpected color in Huawei mode", "Unexpected color in Huawei mode",
        "Unexpected color in Huawei mode", accepted, "Unexpected color in Huawei mode"}},
      {3, std::vector<std::string>(6, "Unexpected device")},
      {-1, std::vector<std::string>(6, "Unexpected device")},
  };
  // Room for the largest layout in the table: 8 x 6 pixels of four bytes, 192 in all.
  std::vector<std::uint8_t> pixels(8 * 6 * 4);
  for (const auto& [device, outcomes] : table) {
    for (std::int32_t color = -1; color <= 4; ++color) {
      SCOPED_TRACE("device " + std::to_string(device) + " colour " + std::to_string(color));
      // The sink outlives each pass of the loop, so it is cleared to let the count of one line
      // below speak for this conversion alone.
      sink.lines.clear();
      const Frame frame(pixels.data(), 8, 6, 0, static_cast<FrameDevice>(device), static_cast<FrameColor>(color), 1);
      const int slot = color + 1;  // colour -1 is the first entry
      const std::string expected = outcomes[static_cast<std::size_t>(slot)];
      const std::optional<std::string> error = convert(frame);
      if (expected.empty()) {
        // The message is evaluated only when the check fails, that is when error holds a text, so
        // the dereference is valid.
        EXPECT_FALSE(error.has_value()) << *error;
        EXPECT_TRUE(sink.lines.empty());
      } else {
        // A fatal check, because the next line dereferences error.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, expected);
        ASSERT_EQ(sink.lines.size(), 1u);
        EXPECT_EQ(sink.lines[0], std::make_pair(0, expected));
      }
    }
  }
}

TEST_F(FrameConversion, HostViewIsTheCallersMemory) {
  std::vector<std::uint8_t> pixels(480 * 2048, 0);
  // A BGR row takes 640 x 3 = 1920 bytes, so a step of 2048 leaves 128 bytes of padding after each
  // row.
  const Frame padded(pixels.data(), 640, 480, 2048, FrameDevice::CPU, FrameColor::BGR, 7);
  ASSERT_FALSE(convert(padded));
  EXPECT_EQ(cpu.cols, 640);
  EXPECT_EQ(cpu.rows, 480);
  EXPECT_EQ(cpu.type(), CV_8UC3);
  EXPECT_EQ(cpu.step[0], 2048u);
  EXPECT_EQ(cpu.data, pixels.data());
  // Row 1, column 2 starts at byte 2048 + 2 x 3 = 2054, and its third channel is two bytes on.
  // Finding the values in the vector shows that the view writes through to the caller.
  cpu.at<cv::Vec3b>(1, 2) = cv::Vec3b(11, 22, 33);
  EXPECT_EQ(pixels[2048 + 6], 11);
  EXPECT_EQ(pixels[2048 + 8], 33);
  EXPECT_TRUE(gpu.empty());  // the other outputs stay as they were
  EXPECT_EQ(huawei->data, nullptr);

  // A step of 0 stands for tight rows: the view gets 640 x 3 = 1920 and is continuous.
  const Frame packed(pixels.data(), 640, 480, 0, FrameDevice::CPU, FrameColor::BGR, 7);
  ASSERT_FALSE(convert(packed));
  EXPECT_EQ(cpu.step[0], 1920u);
  EXPECT_TRUE(cpu.isContinuous());
  cpu.release();
  EXPECT_EQ(pixels[2048 + 6], 11);  // releasing the view leaves the pixels alone
}

TEST_F(FrameConversion, DeviceViewWrapsWithoutOwning) {
  std::vector<std::uint8_t> pixels(4 * 100);
  const Frame frame(pixels.data(), 24, 4, 100, FrameDevice::GPU, FrameColor::BGRA, 0);
  ASSERT_FALSE(convert(frame));
  EXPECT_EQ(gpu.data, pixels.data());
  EXPECT_EQ(gpu.cols, 24);
  EXPECT_EQ(gpu.width, 24);
  EXPECT_EQ(gpu.rows, 4);
  EXPECT_EQ(gpu.height, 4);
  EXPECT_EQ(gpu.step, 100u);
  EXPECT_EQ(gpu.type, CV_8UC4);
  // With no ownership and no count, destroying gpu leaves the vector's memory to the vector.
  EXPECT_FALSE(gpu.owns);
  EXPECT_EQ(gpu.refcount, nullptr);
  EXPECT_TRUE(cpu.empty());

  const Frame packed(pixels.data(), 24, 4, 0, FrameDevice::GPU, FrameColor::BGR, 0);
  ASSERT_FALSE(convert(packed));
  EXPECT_EQ(gpu.step, 72u);
}

TEST_F(FrameConversion, HuaweiDescriptorRecordsTheFrame) {
  std::uint8_t pixel = 0;
  // The step is 2^32 + 1920 and is recorded as 1920, its low 32 bits. One byte is enough behind
  // the pointer because only the address is recorded. The size is that of YUV420: 1920 x 1080 x 3
  // / 2 = 3110400.
  const Frame frame(&pixel, 1920, 1080, (std::uint64_t{1} << 32) + 1920, FrameDevice::HUAWEI, FrameColor::YUV420, 0);
  ASSERT_FALSE(convert(frame));
  EXPECT_EQ(huawei->data, &pixel);
  EXPECT_EQ(huawei->width, 1920u);
  EXPECT_EQ(huawei->height, 1080u);
  EXPECT_EQ(huawei->step, 1920u);
  EXPECT_EQ(huawei->size, 3110400u);
  EXPECT_TRUE(cpu.empty());
  EXPECT_TRUE(gpu.empty());

  // Without a descriptor to fill, the same frame is refused with a message.
  huawei.reset();
  EXPECT_EQ(convert(frame), "Huawei image descriptor is empty");
}

TEST_F(FrameConversion, EmptyFrameIsRefusedAfterItsViewWasMade) {
  std::vector<std::uint8_t> pixels(64);
  EXPECT_EQ(convert(Frame(pixels.data(), 0, 8, 0, FrameDevice::CPU, FrameColor::GRAY, 0)), "Input image is empty");
  // The view already has the frame's shape, so a caller that gets this error finds its output
  // changed.
  EXPECT_EQ(cpu.rows, 8);
  EXPECT_EQ(cpu.cols, 0);

  EXPECT_EQ(convert(Frame(pixels.data(), 8, 0, 0, FrameDevice::GPU, FrameColor::GRAY, 0)), "Input image is empty");
  EXPECT_EQ(gpu.cols, 8);
  EXPECT_EQ(gpu.data, pixels.data());

  EXPECT_EQ(convert(Frame(pixels.data(), 0, 0, 0, FrameDevice::HUAWEI, FrameColor::YUV420, 0)), "Input image is empty");
  EXPECT_EQ(huawei->data, pixels.data());
}

TEST_F(FrameConversion, NegativeSizesAndShortDeviceRowsAreRefused) {
  std::vector<std::uint8_t> pixels(64);
  for (FrameDevice device : {FrameDevice::CPU, FrameDevice::GPU}) {
    // A negative height gets the same text as an empty image, while a negative width ends in a
    // cv::Exception that convert lets through.
    EXPECT_EQ(convert(Frame(pixels.data(), 8, -2, 8, device, FrameColor::GRAY, 0)), "Input image is empty");
    EXPECT_THROW(convert(Frame(pixels.data(), -8, 2, 8, device, FrameColor::GRAY, 0)), cv::Exception);
  }
  EXPECT_EQ(convert(Frame(pixels.data(), 8, -2, 8, FrameDevice::HUAWEI, FrameColor::YUV420, 0)),
            "Input image is empty");

  // Device rows shorter than the pixels they hold, or pixels without an address, as for host frames.
  gpu = GpuImageBuffer();
  // Eight BGR pixels need 24 bytes, so a step of 20 is too short; the last check accepts exactly
  // 24.
  EXPECT_THROW(convert(Frame(pixels.data(), 8, 2, 20, FrameDevice::GPU, FrameColor::BGR, 0)), cv::Exception);
  EXPECT_THROW(convert(Frame(nullptr, 8, 2, 0, FrameDevice::GPU, FrameColor::GRAY, 0)), cv::Exception);
  EXPECT_TRUE(gpu.empty());
  EXPECT_FALSE(convert(Frame(pixels.data(), 8, 2, 24, FrameDevice::GPU, FrameColor::BGR, 0)));
}

}  // namespace
}  // namespace ZorvanNumbers
