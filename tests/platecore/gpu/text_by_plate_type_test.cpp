#include "gpu/text_by_plate_type.h"

#include "batch_fixture.h"

#include "plates/plate_text_decoder.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZorvanNumbers {
namespace {

using TextByPlateType = BatchFixture;

// 20 one-line Russian plates: chunks of 16 and 4; the ones the first pass leaves without text are read
// again, inverted, in chunks of their own, and keep `inverse`.
TEST_F(TextByPlateType, ReadsEachTypeInChunksAndRussianPlatesWithoutTextAgainInverted) {
  const int ru = typeId("ru_1line");
  ASSERT_GT(ru, 0);
  std::vector<GpuPlateItem> items = BatchFixture::items(20, ru);
  gpu::SplitNet net;
  gpu::recognizeTextByPlateType(net, views, 1, items, list.ocrNets);

  // The test network reads nothing from this plate, either way up: every item is read twice.
  EXPECT_EQ(takeWarps(), (std::vector<int>{16, 4, 16, 4}));
  for (const GpuPlateItem& item : items) {
    EXPECT_TRUE(item.inverse);
    EXPECT_TRUE(item.text.empty());
    EXPECT_TRUE(item.charBoxes.empty());
  }
}

// Items of type 0 (no plate) are left alone and run no network; read items keep their places.
TEST_F(TextByPlateType, NoPlateItemsRunNothingAndOthersKeepTheirOrder) {
  std::vector<GpuPlateItem> none = items(3, 0);
  none[0].typeScores = {{0.9f, 0}};
  none[1].typeScores = {{0.9f, 0}};
  none[2].typeScores = {{0.9f, 0}};
  gpu::SplitNet net;
  gpu::recognizeTextByPlateType(net, views, 1, none, list.ocrNets);
  EXPECT_TRUE(takeWarps().empty());
  for (const GpuPlateItem& item : none) {
    EXPECT_TRUE(item.text.empty());
    EXPECT_FALSE(item.inverse);
  }

  const int one = typeId("ru_1line");
  const int two = typeId("ru_2line");
  std::vector<GpuPlateItem> mixed = items(1, one);
  for (const GpuPlateItem& item : items(1, two)) mixed.push_back(item);
  mixed.push_back(none[0]);
  for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i].score = static_cast<float>(i);
  gpu::recognizeTextByPlateType(net, views, 1, mixed, list.ocrNets);
  for (std::size_t i = 0; i < mixed.size(); ++i) EXPECT_EQ(mixed[i].score, static_cast<float>(i));
  EXPECT_EQ(bestScoreIndex(mixed[0].typeScores), one);
  EXPECT_EQ(bestScoreIndex(mixed[1].typeScores), two);
  EXPECT_TRUE(mixed[2].text.empty());
  // One warp per type and pass: each type's own network size.
  const std::vector<int> warps = takeWarps();
  EXPECT_GE(warps.size(), 2u);
  for (int n : warps) EXPECT_EQ(n, 1);
}

// After decoding, the layout of the plate's country decides a similar shape: a Russian plate read
// A12OBC77, where the 0 scores too, is read A120BC77.
TEST_F(TextByPlateType, TheLayoutDecidesSimilarShapes) {
  const int ru = typeId("ru_1line");
  ASSERT_GT(ru, 0);
  gpu::Net& ocrNet = *list.ocrNets[static_cast<std::size_t>(ru)];
  const int positions = plateTextPositions(ocrNet.params.width);
  const auto classOf = [&ocrNet](char c) {
    const auto at = std::find(ocrNet.labels.begin(), ocrNet.labels.end(), std::string(1, c));
    return static_cast<int>(at - ocrNet.labels.begin());
  };
  std::vector<float> values(static_cast<std::size_t>(plateTextRowLength(ocrNet.params.width)), 0.0f);
  std::fill(values.begin(), values.begin() + positions, -20.0f);
  const std::string text = "A12OBC77";
  for (int i = 0; i < static_cast<int>(text.size()); ++i)
    for (int j : {3 * i, 3 * i + 1}) {
      values[static_cast<std::size_t>(j)] = 20.0f;
      float* logits = values.data() + positions + 37 * j;
      logits[classOf(text[static_cast<std::size_t>(i)])] = 10.0f;
      if (i == 3) logits[classOf('0')] = 7.0f;  // about 0.05
    }
  std::vector<GpuPlateItem> items = BatchFixture::items(1, ru);
  std::vector<cv::Mat> outputs{cv::Mat(1, static_cast<int>(values.size()), CV_32F, values.data())};
  gpu::SplitNet::decodeBatch(outputs, items, {0, 1}, ocrNet);
  EXPECT_EQ(items[0].text, "A120BC77");
  ASSERT_EQ(items[0].charScores.size(), 8u);
  EXPECT_EQ(items[0].charScores[3][0].second, "0");
}

// Rows shorter than the character network's output are refused: the decoder would read and rewrite
// past them.
TEST_F(TextByPlateType, OutputRowsTooShortForTheNetworkAreRefused) {
  const int ru = typeId("ru_1line");
  ASSERT_GT(ru, 0);
  gpu::Net& ocrNet = *list.ocrNets[static_cast<std::size_t>(ru)];
  const int rowLength = plateTextRowLength(ocrNet.params.width);
  std::vector<GpuPlateItem> items = BatchFixture::items(2, ru);
  std::vector<float> values(4 * static_cast<std::size_t>(rowLength), 0.0f);
  std::vector<cv::Mat> outputs{cv::Mat(2, rowLength - 1, CV_32F, values.data())};
  EXPECT_THROW(gpu::SplitNet::decodeBatch(outputs, items, {0, 2}, ocrNet), std::runtime_error);

  outputs = {cv::Mat(2, rowLength, CV_32F, values.data())};
  gpu::SplitNet::decodeBatch(outputs, items, {0, 2}, ocrNet);
  EXPECT_TRUE(items[1].text.empty());
}

}  // namespace
}  // namespace ZorvanNumbers
