/*
 * Checks how a planar frame becomes packed BGR and how recent images are kept for reuse. The row
 * count and stride of plane 1 decide the format, the format picks the converter scheme, and
 * FrameConverterSet compares what that format reads with what the planes report before it writes
 * to the target. RecentFrameBuffers owns its images under frame labels, and TakeSpare hands old
 * ones back to be filled again. Planes of 128 throughout give BGR bytes of 128, so an expected
 * picture needs no colour arithmetic.
 */
#include "frame_buffers.h"

#include <gtest/gtest.h>

#include "zkt8_test/fake_media_frame.h"

using namespace LprZorvan;
using Zkt8Test::FakeMediaFrame;

namespace {

// The planes hold 16 bytes whatever they report, which will do for a check that goes by sizes and
// strides alone.
FakeMediaFrame PlanarWithPlane1(std::uint32_t height, std::uint32_t plane1Size, std::uint32_t stride1) {
  FakeMediaFrame frame = FakeMediaFrame::Planar420(8, 4, 1);
  frame.SetPlanar(1920, height, std::vector<std::uint8_t>(16), 1920, std::vector<std::uint8_t>(16), stride1,
                  std::vector<std::uint8_t>(16), stride1);
  frame.SetPlane1Size(plane1Size);
  return frame;
}

TEST(PlanarFormat, FromThePlane1Rows) {
  struct Case {
    std::uint32_t plane1Size, stride1;
    std::int32_t format, scheme;
  };
  // Rows are size over stride: 960 * 540 / 960 = 540, half of 1080, gives format 3; 1080 rows, the
  // full height, give 2; 100 rows match neither and give 0. A stride of 0 gives no row count and
  // must not be divided by.
  for (const Case c : {Case{960 * 540, 960, 3, 0}, Case{960 * 1080, 960, 2, 2}, Case{0, 960, 0, 4},
                       Case{960 * 540, 0, 0, 4}, Case{960 * 100, 960, 0, 4}}) {
    SCOPED_TRACE(::testing::Message() << c.plane1Size << "/" << c.stride1);
    const FakeMediaFrame frame = PlanarWithPlane1(1080, c.plane1Size, c.stride1);
    EXPECT_EQ(DetectPlanarFormat(frame), c.format);
    EXPECT_EQ(ConverterSchemes().at(c.format), c.scheme);
  }
}

TEST(PlanarFormat, ChromaPlaneSize) {
  // Works in place and rounds down: 5 x 7 becomes 2 x 3 for format 3, loses only width for 2,
  // stays whole for 1 and drops to nothing for 0.
  std::pair<std::int32_t, std::int32_t> value{5, 7};
  ChromaPlaneSize(value, 3);
  EXPECT_EQ(value, std::make_pair(2, 3));
  value = {5, 7};
  ChromaPlaneSize(value, 2);
  EXPECT_EQ(value, std::make_pair(2, 7));
  value = {5, 7};
  ChromaPlaneSize(value, 0);
  EXPECT_EQ(value, std::make_pair(0, 0));
  value = {5, 7};
  ChromaPlaneSize(value, 1);
  EXPECT_EQ(value, std::make_pair(5, 7));
}

TEST(FrameConverterSet, ConvertsAPlanarFrameToPackedBgr) {
  const FakeMediaFrame frame = FakeMediaFrame::Planar420(6, 4, 1, 128, 128);
  FrameConverterSet converters(0);
  std::vector<std::uint8_t> target;
  // True comes with the first conversion and false with a repeat at the same size, so the result
  // is no sign of success; a frame that cannot be converted throws.
  EXPECT_TRUE(converters.Convert(frame, target));
  EXPECT_EQ(converters.RowStep(), 18);
  EXPECT_EQ(target, std::vector<std::uint8_t>(6 * 4 * 3, 128));
  EXPECT_FALSE(converters.Convert(frame, target));  // same size
  EXPECT_TRUE(IsChromaNeutral(frame, 1));
  const FakeMediaFrame blue = FakeMediaFrame::Planar420(6, 4, 1, 128, 200);
  EXPECT_FALSE(IsChromaNeutral(blue, 2));
}

TEST(FrameConverterSet, RefusesChromaPlanesSmallerThanTheFormatReads) {
  // 4 x 20 frames: 4:2:0 reads 10 chroma rows of 2 bytes, 4:2:2 reads 20.
  const struct {
    const char* what;
    std::uint32_t rows, stride1, stride2;
    bool plane2;
  } cases[] = {{"4:2:0 one row short", 9, 2, 2, true},
               {"4:2:2 six rows short", 14, 2, 2, true},
               {"plane 2 stride beyond plane 1", 10, 2, 3, true},
               {"no plane 2", 10, 2, 2, false}};
  // Nine rows of 2 report 18 bytes where 4:2:0 reads 20, and 14 rows report 28 where 4:2:2 reads
  // 40. A plane 2 stride of 3 would take ten rows to 30 bytes, past the 20 reported.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMediaFrame frame = FakeMediaFrame::Planar420(4, 20, 1);
    // The planes hold more bytes than plane 1 reports, as a host buffer may lie within a larger one.
    frame.SetPlanar(4, 20, std::vector<std::uint8_t>(80, 128), 4, std::vector<std::uint8_t>(64, 128), c.stride1,
                    c.plane2 ? std::vector<std::uint8_t>(64, 128) : std::vector<std::uint8_t>(), c.stride2);
    frame.SetPlane1Size(c.rows * c.stride1);
    FrameConverterSet converters(0);
    std::vector<std::uint8_t> target;
    EXPECT_THROW(converters.Convert(frame, target), std::out_of_range);
    EXPECT_TRUE(target.empty());
  }
  FakeMediaFrame exact = FakeMediaFrame::Planar420(4, 20, 1, 128, 128);
  FrameConverterSet converters(0);
  std::vector<std::uint8_t> target;
  EXPECT_TRUE(converters.Convert(exact, target));
  EXPECT_EQ(target, std::vector<std::uint8_t>(4 * 20 * 3, 128));
}

TEST(FrameConverterSet, RefusesAFrameWhosePackedRowOverflowsAnInt) {
  FakeMediaFrame frame = FakeMediaFrame::Planar420(4, 4, 1);
  // 0x55555556 * 3 is 0x100000002, which wraps to 2 in 32 bits; a row step worked out that way
  // would look tiny and pass.
  frame.SetPlanar(0x55555556u, 1, std::vector<std::uint8_t>(16), 0x55555556u, {}, 0, {}, 0);
  FrameConverterSet converters(0);
  std::vector<std::uint8_t> target;
  EXPECT_THROW(converters.Convert(frame, target), std::out_of_range);
  EXPECT_TRUE(target.empty());
}

TEST(FrameConverterSet, ChromaSamplesStayWithinPlane1) {
  // Chroma rows of 2 bytes for a frame 8 wide: the columns sampled beyond a row are not in the plane.
  FakeMediaFrame frame = FakeMediaFrame::Planar420(8, 4, 1);
  // Plane 1 reports 4 bytes, two rows of neutral 128; the 200s lie just behind. Column 2 of the
  // second row would be byte 4, a 200, and make the frame look coloured.
  std::vector<std::uint8_t> chroma{128, 128, 128, 128, 200, 200, 200, 200};
  frame.SetPlanar(8, 4, std::vector<std::uint8_t>(32, 128), 8, chroma, 2, chroma, 2);
  frame.SetPlane1Size(4);
  ASSERT_EQ(DetectPlanarFormat(frame), 3);
  EXPECT_TRUE(IsChromaNeutral(frame, 1));
}

TEST(FrameConverterSet, ConvertsARegionInsideTheFrameAndRejectsOneBeyondIt) {
  const FakeMediaFrame frame = FakeMediaFrame::Planar420(6, 4, 1, 128, 128);
  FrameConverterSet converters(0);
  EXPECT_TRUE(converters.ConvertRegion(frame, 2, 2, 4, 2));
  EXPECT_EQ(converters.RowStep(), 12);
  EXPECT_EQ(converters.OwnTarget(), std::vector<std::uint8_t>(4 * 2 * 3, 128));

  // The first two go one past an edge, 3 + 4 = 7 and 1 + 4 = 5. In the last, 2 + 0x7fffffff
  // overflows 32 bits to a negative number that a plain sum test would let through.
  const struct {
    std::int32_t x, y, width, height;
  } outside[] = {{3, 0, 4, 4}, {0, 1, 6, 4}, {-2, 0, 2, 2}, {0, -1, 2, 2}, {0, 0, -1, 2}, {2, 0, 0x7fffffff, 1}};
  for (const auto& r : outside) {
    EXPECT_THROW(converters.ConvertRegion(frame, r.x, r.y, r.width, r.height), std::out_of_range)
        << r.x << "," << r.y << " " << r.width << "x" << r.height;
  }
  EXPECT_EQ(converters.Width(), 4);  // the last good region stays
}

TEST(RecentFrameBuffers, BoundedNewestFirstAndPrunedByLabel) {
  RecentFrameBuffers history(100);
  for (std::uint64_t label = 1; label <= 101; ++label)
    history.Append(label, std::make_unique<CpuBuffer>(std::vector<std::uint8_t>(3), 1, 1, 3));
  EXPECT_EQ(history.Size(), 100u);
  EXPECT_EQ(history.LabelAt(0), 2u);
  EXPECT_EQ(history.Find(1), nullptr);

  auto twin = std::make_unique<CpuBuffer>(std::vector<std::uint8_t>(6), 2, 1, 3);
  const IFrameBuffer* newer = twin.get();
  // The full list drops label 2 for it, and Find must prefer the later of two images labelled 50.
  history.Append(50, std::move(twin));
  EXPECT_EQ(history.Find(50), newer);

  // The second 50 sits behind 101, so dropping has to look through the whole list and not stop at
  // the first label it keeps.
  history.DropOlderThan(60);
  EXPECT_EQ(history.LabelAt(0), 60u);
  EXPECT_EQ(history.Size(), 42u);  // 60..101
  EXPECT_EQ(history.Find(50), nullptr);
  history.DropOlderThan(~std::uint64_t{0});
  EXPECT_TRUE(history.Empty());
}

TEST(RecentFrameBuffers, SparesAreTheOldestWhenFullThenTheDropped) {
  RecentFrameBuffers history(3);
  EXPECT_EQ(history.TakeSpare(), nullptr);
  std::vector<const IFrameBuffer*> images;
  for (std::uint64_t label = 1; label <= 3; ++label) {
    auto image = std::make_unique<CpuBuffer>(std::vector<std::uint8_t>(3), 1, 1, 3);
    images.push_back(image.get());
    history.Append(label, std::move(image));
  }
  // Full: the oldest leaves the list and is handed out.
  auto oldest = history.TakeSpare();
  EXPECT_EQ(oldest.get(), images[0]);
  EXPECT_EQ(history.Size(), 2u);
  EXPECT_EQ(history.Find(1), nullptr);
  history.Append(4, std::move(oldest));
  EXPECT_EQ(history.Find(4), images[0]);

  history.DropOlderThan(4);
  EXPECT_EQ(history.Size(), 1u);
  auto first = history.TakeSpare();
  auto second = history.TakeSpare();
  EXPECT_TRUE((first.get() == images[1] && second.get() == images[2]) ||
              (first.get() == images[2] && second.get() == images[1]));
  // One image is left in a list for three and the spares are used up, so the caller gets null and
  // image 4 is not taken away.
  EXPECT_EQ(history.TakeSpare(), nullptr);
  EXPECT_EQ(history.Find(4), images[0]);
}

TEST(FrameBuffers, CpuBufferAndItsFrame) {
  CpuBuffer image(std::vector<std::uint8_t>(1920 * 1080 * 3), 1920, 1080, 3);
  EXPECT_EQ(image.kind, 2);
  EXPECT_EQ(image.step, 5760);
  const ZorvanNumbers::Frame frame = FrameOf(image, 42);
  EXPECT_EQ(frame.device, ZorvanNumbers::FrameDevice::CPU);
  EXPECT_EQ(frame.color, ZorvanNumbers::FrameColor::BGR);
  EXPECT_EQ(frame.step, 5760u);
  EXPECT_EQ(frame.frameLabel, 42u);
}

TEST(FrameBuffers, Nv12ConversionFailuresThrow) {
  std::vector<std::uint8_t> nv12(6 * 4 * 3 / 2);
  try {
    ConvertNv12ToBgr(6, 4, 6, nv12.data(), nullptr);
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "failed to convert frame, gpuBuffer is not available");
  }
  GpuBuffer empty;  // no device image: NPP refuses the null target
  try {
    ConvertNv12ToBgr(6, 4, 6, nv12.data(), &empty);
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "failed to convert frame, return code: -8");
  }
  EXPECT_THROW(empty.Resize(4, 4, 1), std::runtime_error);
}

}  // namespace
