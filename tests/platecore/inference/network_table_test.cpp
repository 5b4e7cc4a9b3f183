/*
 * Pins down the fixed table of networks: input and output names, batch limits, sizes and label
 * lists. networkParams finds a row by name and adds the caller's list settings, while
 * ocrNetworkParams takes the name as given and chooses the size by its line-count flag. Label
 * lists are compared in order, because a label's position is the class number it stands for.
 */
#include "inference/network_table.h"

#include "api/table_lookup.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

namespace ZorvanNumbers {
namespace {

using Names = std::vector<std::string>;
using Sizes = std::vector<std::int32_t>;

// Device 2 and the true flag differ from the 0 and false of a default record, so a setting that is
// not carried over shows up as a failure.
NetworkListSettings listSettings() {
  NetworkListSettings list;
  list.networksDir = "/nets";
  list.engineCacheDir = "/cache/lpr";
  list.keepEnginesInMemory = true;
  list.device = 2;
  list.backend = NNPreferredBackend::SYNET;
  return list;
}

// Input, minimum and maximum size, width first.
std::array<std::int32_t, 6> sizes(const NetParams& p) {
  return {p.width, p.height, p.minWidth, p.minHeight, p.maxWidth, p.maxHeight};
}

// Expected values for one network. The rows below are filled by position, so a member added or
// moved here shifts the meaning of every row.
struct Row {
  std::string name;
  Names inputs;
  Names outputs;
  std::int32_t maxBatch, channels, width, height, minWidth, minHeight, maxWidth, maxHeight;
  Sizes synet;
};

TEST(NetworkTable, EveryNetworkGetsItsValuesAndTheListSettings) {
  const Sizes multi = {1, 2, 3, 4, 6};
  // Only plate_detector accepts a range of sizes, from 65 x 65 to 1920 x 1440. In the other rows
  // input, minimum and maximum size are equal, which fixes the input size.
  const std::vector<Row> rows = {
      {"plate_detector", {"input"}, {"scores", "boxes"}, 8, 1, 640, 480, 65, 65, 1920, 1440, {1}},
      {"four_points", {"input.1"}, {"56"}, 32, 1, 192, 64, 192, 64, 192, 64, multi},
      {"type", {"input.1"}, {"18"}, 64, 1, 128, 32, 128, 32, 128, 32, multi},
      {"car_detector", {"image"}, {"574", "555"}, 1, 3, 512, 512, 512, 512, 512, 512, {1}},
      {"brand_model_points", {"input.1"}, {"model"}, 1, 1, 192, 192, 192, 192, 192, 192, {1}},
      {"brand_model_crop", {"input.1"}, {"model"}, 1, 1, 192, 192, 192, 192, 192, 192, {1}},
      {"headlights", {"input.1"}, {"1166"}, 1, 3, 224, 224, 224, 224, 224, 224, {}},
      {"color_points", {"input.1"}, {"1166"}, 1, 3, 112, 112, 112, 112, 112, 112, {}},
      {"color_crop", {"input.1"}, {"1166"}, 1, 3, 112, 112, 112, 112, 112, 112, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const NetParams p = networkParams(row.name, listSettings());
    EXPECT_EQ(p.name, row.name);
    EXPECT_EQ(p.inputNames, row.inputs);
    EXPECT_EQ(p.outputNames, row.outputs);
    EXPECT_EQ(p.maxBatch, row.maxBatch);
    EXPECT_EQ(p.channels, row.channels);
    EXPECT_EQ(p.width, row.width);
    EXPECT_EQ(p.height, row.height);
    EXPECT_EQ(p.minWidth, row.minWidth);
    EXPECT_EQ(p.minHeight, row.minHeight);
    EXPECT_EQ(p.maxWidth, row.maxWidth);
    EXPECT_EQ(p.maxHeight, row.maxHeight);
    EXPECT_EQ(p.synetBatchSizes, row.synet);
    // The precision is the same for all the networks, so it is checked here and has no column in
    // the rows.
    EXPECT_EQ(p.precision, 1);
    // From here on the values come from listSettings and not from the table, so they are the same
    // for every row.
    EXPECT_EQ(p.networksDir, "/nets");
    EXPECT_EQ(p.engineCacheDir, "/cache/lpr");
    EXPECT_TRUE(p.keepEnginesInMemory);
    EXPECT_EQ(p.device, 2);
    EXPECT_EQ(p.backend, NNPreferredBackend::SYNET);
  }
}

TEST(NetworkTable, CharacterNetworksByLineCount) {
  const NetParams oneLine = ocrNetworkParams("ru_1line", false, listSettings());
  EXPECT_EQ(oneLine.name, "ru_1line");
  EXPECT_EQ(oneLine.inputNames, Names{"input"});
  EXPECT_EQ(oneLine.outputNames, Names{"output"});
  EXPECT_EQ(oneLine.maxBatch, 16);
  EXPECT_EQ(oneLine.channels, 1);
  EXPECT_EQ(oneLine.synetBatchSizes, (Sizes{1, 2, 3, 4, 6}));
  EXPECT_EQ(oneLine.precision, 1);
  EXPECT_EQ(oneLine.networksDir, "/nets");
  // False means one line of characters and an input of 128 x 32; true, below, means two lines and
  // 120 x 60.
  EXPECT_EQ(sizes(oneLine), (std::array<std::int32_t, 6>{128, 32, 128, 32, 128, 32}));

  const NetParams twoLine = ocrNetworkParams("ru_2line", true, listSettings());
  EXPECT_EQ(twoLine.name, "ru_2line");
  EXPECT_EQ(sizes(twoLine), (std::array<std::int32_t, 6>{120, 60, 120, 60, 120, 60}));
}

TEST(NetworkTable, UnknownNetworkNameIsATableMiss) {
  try {
    // Character networks are not in the table, so even a name that ocrNetworkParams accepts is a
    // miss here.
    networkParams("ru_1line", listSettings());
    FAIL();
  } catch (const std::out_of_range& e) {
    // The exact text matters: a miss must carry the shared message and not the one a standard
    // container would give.
    EXPECT_STREQ(e.what(), kInvalidMapKey);
  }
}

TEST(NetworkTable, Labels) {
  EXPECT_EQ(plateDetectorLabels(), (Names{"background", "plate"}));
  // The background comes last here but first for the plate detector, so code that skips it cannot
  // use one fixed index for both.
  EXPECT_EQ(carDetectorLabels(), (Names{"car", "person", "motorcycle", "background"}));
  EXPECT_EQ(headlightsLabels(), (Names{"pos", "neg"}));
  EXPECT_EQ(colorNetworkLabels(), (Names{"Yellow", "Beige", "Blue", "Purple", "Red", "Brown", "Unknown", "Orange",
                                         "Green", "White", "Black", "Gray"}));
  const Names ocr = ocrNetworkLabels();
  // Ten digits, 26 letters and "@" make 37. Digits sit at their own value and letters follow from
  // 10, so "Z" is at 10 + 25 = 35.
  ASSERT_EQ(ocr.size(), 37u);
  EXPECT_EQ(ocr[0], "0");
  EXPECT_EQ(ocr[9], "9");
  EXPECT_EQ(ocr[10], "A");
  EXPECT_EQ(ocr[35], "Z");
  EXPECT_EQ(ocr[36], "@");
}

}  // namespace
}  // namespace ZorvanNumbers
