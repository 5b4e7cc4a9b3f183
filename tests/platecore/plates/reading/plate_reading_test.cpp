#include "plates/plate_text_reader.h"
#include "plates/plate_type_classifier.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "plates/plate_type_mapping.h"
#include "reading_fixtures.h"

namespace ZorvanNumbers {
namespace {

using testing_support::characterLabels;
using testing_support::makeNet;
using testing_support::Net;
using testing_support::scripted;
using testing_support::TextRow;

constexpr int kRuOneLine = 13, kRuTwoLine = 14, kLvOneLine = 11, kEsOneLine = 20, kDeOneLine = 47;

// A "type" network (88 classes) whose best class for image i is bestTypes[i].
std::shared_ptr<Net> typeNet(const std::vector<int>& bestTypes) {
  return makeNet(128, 32, [bestTypes](const cv::Mat& blob, std::vector<cv::Mat>& outputs) {
    cv::Mat scores(blob.size[0], 88, CV_32F, cv::Scalar(0.01));
    for (int i = 0; i < blob.size[0]; ++i) scores.at<float>(i, bestTypes.at(static_cast<size_t>(i))) = 0.9f;
    outputs.push_back(scores);
  });
}

// A one-line character network answering its scripted calls in turn, one row per image.
struct TextNet {
  TextNet() {
    net = makeNet(
        128, 32,
        [this](const cv::Mat& blob, std::vector<cv::Mat>& outputs) {
          std::vector<TextRow> rows = calls.at(0);
          calls.pop_front();
          EXPECT_EQ(static_cast<int>(rows.size()), blob.size[0]);
          cv::Mat out;
          for (const TextRow& row : rows) out.push_back(row.mat());
          last = out;
          outputs.push_back(out);
        },
        NNPreferredBackend::OPENCV, characterLabels());
  }
  std::shared_ptr<Net> net;
  std::deque<std::vector<TextRow>> calls;
  cv::Mat last;
};

RecognizedPlate plateWithImage(uchar grey) {
  RecognizedPlate plate;
  plate.equalizedPlate = cv::Mat(50, 200, CV_8UC1, cv::Scalar(grey));
  plate.warpedPlate = plate.equalizedPlate.clone();
  return plate;
}

TextRow readable(const std::string& text) {
  TextRow row(50);
  for (size_t i = 0; i < text.size(); ++i) row.run(static_cast<int>(3 * i), static_cast<int>(3 * i + 1), text[i]);
  return row;
}

TEST(PlateReading, TypesGroupsTextAndTheInvertedRetry) {
  auto types = typeNet({kRuOneLine, 0, kRuOneLine, kLvOneLine, kRuTwoLine, kEsOneLine});
  TextNet russian, latvian;
  TextNetworks ocrNets(88);
  ocrNets[kRuOneLine] = russian.net;
  ocrNets[kLvOneLine] = latvian.net;  // no network for "ru_2line"

  std::vector<RecognizedPlate> plates;
  for (uchar grey : {10, 20, 0, 40, 50, 60}) plates.push_back(plateWithImage(grey));
  russian.calls = {{readable("A123BC"), TextRow(50)}, {readable("X777XX")}};
  latvian.calls = {{TextRow(50)}};

  classifyPlateTypes(plates, *types, ocrNets, {PlateCountry::RU, PlateCountry::LV});

  // All plates are classified in one batch at the network size, scaled by 1/255.
  ASSERT_EQ(scripted(*types).blobs.size(), 1u);
  const cv::Mat& typeBlob = scripted(*types).blobs[0];
  EXPECT_EQ(typeBlob.size[0], 6);
  EXPECT_EQ(typeBlob.size[2], 32);
  EXPECT_EQ(typeBlob.size[3], 128);
  EXPECT_FLOAT_EQ(typeBlob.ptr<float>(1)[0], 20.0f / 255);

  std::vector<int> best;
  best.reserve(plates.size());
  for (const RecognizedPlate& p : plates) best.push_back(bestScoreIndex(p.typeScores));
  // The Spanish type is filtered out, which leaves "not a plate" on top.
  EXPECT_EQ(best, (std::vector<int>{kRuOneLine, 0, kRuOneLine, kLvOneLine, kRuTwoLine, 0}));

  // One character-network run per type present, on the whole group; rows are deep copies.
  ASSERT_EQ(scripted(*russian.net).blobs.size(), 1u);
  EXPECT_EQ(scripted(*russian.net).blobs[0].size[0], 2);
  EXPECT_EQ(scripted(*latvian.net).blobs.size(), 1u);
  EXPECT_EQ(plates[0].ocrOutput.size(), cv::Size(1900, 1));
  EXPECT_NE(plates[0].ocrOutput.data, russian.last.data);
  for (size_t i : {1, 4, 5}) EXPECT_TRUE(plates[i].ocrOutput.empty()) << i;

  for (RecognizedPlate& plate : plates) {
    recognizePlateText(ocrNets, plate);
    recognizeInvertedPlate(ocrNets, plate);
  }
  EXPECT_EQ(plates[0].text(), "A123BC");
  EXPECT_FALSE(plates[0].inverse);
  ASSERT_EQ(plates[0].charBoxes.size(), 6u);
  EXPECT_EQ(plates[0].charBoxes[1], cv::Rect(12, 0, 8, 50));

  // The unread Russian plate is read again from its inverted image.
  EXPECT_EQ(plates[2].text(), "X777XX");
  EXPECT_TRUE(plates[2].inverse);
  EXPECT_EQ(plates[2].ocrOutput.data, russian.last.data);
  ASSERT_EQ(scripted(*russian.net).blobs.size(), 2u);
  const cv::Mat& retry = scripted(*russian.net).blobs[1];
  EXPECT_EQ(retry.size[0], 1);
  EXPECT_FLOAT_EQ(retry.ptr<float>()[0], 1.0f);  // 255 - 0
  EXPECT_EQ(cv::countNonZero(plates[2].equalizedPlate), 0);

  // A Latvian plate read empty is not retried; types without a network, and type 0, stay unread.
  EXPECT_EQ(scripted(*latvian.net).blobs.size(), 1u);
  for (size_t i : {1, 3, 4, 5}) {
    EXPECT_TRUE(plates[i].rawText().empty()) << i;
    EXPECT_FALSE(plates[i].inverse) << i;
    EXPECT_TRUE(plates[i].charBoxes.empty()) << i;
  }
}

TEST(PlateReading, RetryThatReadsNothingLeavesThePlateUnread) {
  TextNet russian;
  TextNetworks ocrNets(88);
  ocrNets[kRuTwoLine] = russian.net;
  russian.net->params.width = 120;
  russian.net->params.height = 60;
  RecognizedPlate plate = plateWithImage(200);
  plate.typeScores = {{0.1f, 0}, {0.9f, kRuTwoLine}};
  russian.calls = {{TextRow(80)}};
  recognizeInvertedPlate(ocrNets, plate);
  EXPECT_TRUE(plate.rawText().empty());
  EXPECT_FALSE(plate.inverse);
  EXPECT_EQ(plate.ocrOutput.total(), 80u * 38);
  EXPECT_EQ(scripted(*russian.net).blobs.at(0).size[2], 60);

  // A plate that already has text is not retried.
  plate.setText("A1");
  recognizeInvertedPlate(ocrNets, plate);
  EXPECT_EQ(scripted(*russian.net).blobs.size(), 1u);
}

// A German red plate read HHO61365, where the 0 scores too, is read as its layout has it.
TEST(PlateReading, TheLayoutDecidesSimilarShapes) {
  TextNet german;
  TextNetworks ocrNets(88);
  ocrNets[kDeOneLine] = german.net;
  RecognizedPlate plate = plateWithImage(0);
  plate.typeScores = {{0.1f, 0}, {0.9f, kDeOneLine}};
  TextRow row = readable("HHO61365");
  row.likely(6, {{'O', 0.9f}, {'0', 0.09f}});  // the read position of the O's run
  plate.ocrOutput = row.mat();
  recognizePlateText(ocrNets, plate);
  EXPECT_EQ(plate.rawText(), "HH061365");
  EXPECT_EQ(plate.text(), "HH061365");
  ASSERT_EQ(plate.charScores.size(), 8u);
  EXPECT_EQ(plate.charScores[2][0].second, "0");
}

TEST(PlateReading, EmptyListsAndShortOutputs) {
  auto types = typeNet({});
  std::vector<RecognizedPlate> none;
  classifyPlateTypes(none, *types, TextNetworks(88), {PlateCountry::RU});
  EXPECT_TRUE(scripted(*types).blobs.empty());

  TextNet russian;
  TextNetworks ocrNets(88);
  ocrNets[kRuOneLine] = russian.net;
  RecognizedPlate plate = plateWithImage(0);
  plate.typeScores = {{0.9f, kRuOneLine}};
  plate.ocrOutput = cv::Mat(1, 100, CV_32F, cv::Scalar(0));
  EXPECT_THROW(recognizePlateText(ocrNets, plate), std::runtime_error);
}

}  // namespace
}  // namespace ZorvanNumbers
