/*
 * Turns a network's name into the complete parameter set it is loaded with, and supplies the text
 * labels that give meaning to its output classes. A fixed table holds what differs between
 * networks, and makeParams merges one row with the settings shared by the whole list. Character
 * networks bypass the table, because their names come from the plate types and their shape depends
 * on one flag alone.
 */
#include "inference/network_table.h"

#include "api/table_lookup.h"

#include <map>

namespace ZorvanNumbers {
namespace {

// What differs from network to network.
struct NetworkShape {
  std::vector<std::string> inputNames;
  std::vector<std::string> outputNames;
  std::int32_t maxBatch;
  std::int32_t channels;
  std::int32_t width;
  std::int32_t height;
  std::int32_t minWidth;  // 0: the input size
  std::int32_t minHeight;
  std::int32_t maxWidth;
  std::int32_t maxHeight;
  // When left empty, SynetBackend never becomes ready for this network, even if its files exist.
  std::vector<std::int32_t> synetBatchSizes;
};

const std::vector<std::int32_t> kSingleBatch = {1};
// Ascending order matters: SynetBackend searches from the end for the largest size that fits. The
// 1 ensures that no image is left over, so 5 images run as 4 + 1.
const std::vector<std::int32_t> kMultiBatch = {1, 2, 3, 4, 6};

const std::map<std::string, NetworkShape>& shapes() {
  // Built on the first call and kept afterwards, so the reference returned stays valid between
  // calls.
  static const std::map<std::string, NetworkShape> table = {
      {"plate_detector", {{"input"}, {"scores", "boxes"}, 8, 1, 640, 480, 65, 65, 1920, 1440, kSingleBatch}},
      {"four_points", {{"input.1"}, {"56"}, 32, 1, 192, 64, 0, 0, 0, 0, kMultiBatch}},
      {"type", {{"input.1"}, {"18"}, 64, 1, 128, 32, 0, 0, 0, 0, kMultiBatch}},
      {"car_detector", {{"image"}, {"574", "555"}, 1, 3, 512, 512, 0, 0, 0, 0, kSingleBatch}},
      {"brand_model_points", {{"input.1"}, {"model"}, 1, 1, 192, 192, 0, 0, 0, 0, kSingleBatch}},
      {"brand_model_crop", {{"input.1"}, {"model"}, 1, 1, 192, 192, 0, 0, 0, 0, kSingleBatch}},
      {"headlights", {{"input.1"}, {"1166"}, 1, 3, 224, 224, 0, 0, 0, 0, {}}},
      {"color_points", {{"input.1"}, {"1166"}, 1, 3, 112, 112, 0, 0, 0, 0, {}}},
      {"color_crop", {{"input.1"}, {"1166"}, 1, 3, 112, 112, 0, 0, 0, 0, {}}},
  };
  return table;
}

NetParams makeParams(const std::string& name, const NetworkShape& shape, const NetworkListSettings& list) {
  NetParams params;
  params.networksDir = list.networksDir;
  params.name = name;
  params.inputNames = shape.inputNames;
  params.outputNames = shape.outputNames;
  params.synetBatchSizes = shape.synetBatchSizes;
  params.maxBatch = shape.maxBatch;
  params.channels = shape.channels;
  params.width = shape.width;
  params.height = shape.height;
  // minWidth alone decides for all four limits. For "type" it is 0, so both limits become 128 x
  // 32; "plate_detector" keeps its own range of 65 x 65 to 1920 x 1440.
  const bool fixed = shape.minWidth == 0;
  params.minWidth = fixed ? shape.width : shape.minWidth;
  params.minHeight = fixed ? shape.height : shape.minHeight;
  params.maxWidth = fixed ? shape.width : shape.maxWidth;
  params.maxHeight = fixed ? shape.height : shape.maxHeight;
  params.precision = 1;
  params.engineCacheDir = list.engineCacheDir;
  params.keepEnginesInMemory = list.keepEnginesInMemory;
  params.device = list.device;
  params.backend = list.backend;
  return params;
}

}  // namespace

NetParams networkParams(const std::string& name, const NetworkListSettings& list) {
  return makeParams(name, tableAt(shapes(), name), list);
}

NetParams ocrNetworkParams(const std::string& plateTypeName, bool doubleLine, const NetworkListSettings& list) {
  const NetworkShape shape{{"input"}, {"output"}, 16, 1,          doubleLine ? 120 : 128, doubleLine ? 60 : 32, 0,
                           0,         0,          0,  kMultiBatch};
  return makeParams(plateTypeName, shape, list);
}

std::vector<std::string> plateDetectorLabels() { return {"background", "plate"}; }

std::vector<std::string> ocrNetworkLabels() {
  std::vector<std::string> labels;
  // Positions are class indices: digits take 0 to 9, letters 10 to 35 and the blank 36, so
  // reordering these steps would change the text that is read.
  for (char c = '0'; c <= '9'; ++c) labels.emplace_back(1, c);
  for (char c = 'A'; c <= 'Z'; ++c) labels.emplace_back(1, c);
  labels.emplace_back("@");
  return labels;
}

std::vector<std::string> carDetectorLabels() { return {"car", "person", "motorcycle", "background"}; }

std::vector<std::string> headlightsLabels() { return {"pos", "neg"}; }

std::vector<std::string> colorNetworkLabels() {
  return {"Yellow", "Beige", "Blue", "Purple", "Red", "Brown", "Unknown", "Orange", "Green", "White", "Black", "Gray"};
}

}  // namespace ZorvanNumbers
