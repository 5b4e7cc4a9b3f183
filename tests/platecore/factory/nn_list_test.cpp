/*
 * Checks which networks an NNList holds after the factory's builders or the loaders have run, and
 * on which backend each one ended up. Most tests build an engine through the factory and cast it
 * to NNList to look at its flags, containers and OCR table; others construct an NNList and call
 * the loaders themselves, which lets them inspect the state left by a failed load. The
 * parameterised tests run once for OpenCV and once for Synet.
 */
#include "factory/network_loading.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/global_logger.h"
#include "api/recognition_factory.h"
#include "engine_test_support.h"
#include "kit/test_networks.h"
#include "recording_sink.h"
#include "api/vehicle_catalogue.h"

using namespace ZorvanNumbers;
using ::testing::HasSubstr;

namespace {

// After loading, the OCR table has this many slots, indexed by plate type, whether or not a slot
// holds a network. The two constants below are indices into it.
constexpr std::size_t kPlateTypes = 88;
constexpr std::size_t kRu1Line = 13;
constexpr std::size_t kRu2Line = 14;

// The cast gives null if the factory returns an engine of another class, so callers assert the
// result before using it.
std::shared_ptr<NNList> plateEngine(const std::vector<PlateCountry>& countries, NNPreferredBackend backend,
                                    const std::string& dir = kit::networksDir()) {
  return std::dynamic_pointer_cast<NNList>(
      ZorvanRecognitionFactory::buildInferenceEngine(countries, 0, dir, "", backend, 0, false));
}

template <class T>
NNPreferredBackend kindOf(const NetContainer<T>& net) {
  // EXPECT_TRUE records a failure but does not leave the function, hence the second null check
  // below. HUAWEI serves as the answer for a missing backend because no test here expects it.
  EXPECT_TRUE(net.backend && net.backend->loaded);
  return net.backend ? net.backend->kind : NNPreferredBackend::HUAWEI;
}

// The ids come out in ascending order, so they can be compared directly with a literal list.
std::vector<std::size_t> loadedOcrTypes(const NNList& list) {
  std::vector<std::size_t> ids;
  for (std::size_t i = 0; i < list.ocrNets.size(); ++i)
    if (list.ocrNets[i]) ids.push_back(i);
  return ids;
}

class NNListTest : public ::testing::TestWithParam<NNPreferredBackend> {
 protected:
  // The sink is shared by the whole process and tests install one that lives on their stack.
  // Without this reset, later tests would log through a dangling pointer.
  void TearDown() override { GlobalLogger::setLogSink(nullptr); }
};

INSTANTIATE_TEST_SUITE_P(CpuBackends, NNListTest,
                         ::testing::Values(NNPreferredBackend::OPENCV, NNPreferredBackend::SYNET),
                         [](const auto& info) { return info.param == NNPreferredBackend::SYNET ? "Synet" : "OpenCv"; });

}  // namespace

TEST_P(NNListTest, PlateEngineLoadsTheOcrNetworksOfTheRequestedCountriesOnly) {
  const auto list = plateEngine({PlateCountry::RU}, GetParam());
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->fourPointsLoaded);
  EXPECT_TRUE(list->plateNetsLoaded);
  EXPECT_FALSE(list->carDetectorLoaded);
  EXPECT_FALSE(list->vehicleNetsLoaded);
  EXPECT_FALSE(list->gpuProcessor);
  EXPECT_EQ(list->countries, std::vector<PlateCountry>{PlateCountry::RU});

  EXPECT_EQ(kindOf(list->plateDetectorNet), GetParam());
  EXPECT_EQ(kindOf(list->fourPointsNet), GetParam());
  EXPECT_EQ(kindOf(list->plateTypeNet), GetParam());
  // Only the detector has class labels here; the type and four-point containers stay without any.
  EXPECT_EQ(list->plateDetectorNet.labels, (std::vector<std::string>{"background", "plate"}));
  EXPECT_TRUE(list->plateTypeNet.labels.empty());
  EXPECT_TRUE(list->fourPointsNet.labels.empty());
  // The four-point network is prepared for batches of up to 6 images, the detector for one image
  // at a time.
  EXPECT_EQ(list->fourPointsNet.params.synetBatchSizes, (std::vector<std::int32_t>{1, 2, 3, 4, 6}));
  EXPECT_EQ(list->plateDetectorNet.params.synetBatchSizes, std::vector<std::int32_t>{1});

  ASSERT_EQ(list->ocrNets.size(), kPlateTypes);
  // This list must match before the two slots are dereferenced below, since an empty slot would be
  // a null pointer.
  ASSERT_EQ(loadedOcrTypes(*list), (std::vector<std::size_t>{kRu1Line, kRu2Line}));
  const NetContainer<std::string>& oneLine = *list->ocrNets[kRu1Line];
  const NetContainer<std::string>& twoLine = *list->ocrNets[kRu2Line];
  EXPECT_EQ(oneLine.params.name, "ru_1line");
  EXPECT_EQ(twoLine.params.name, "ru_2line");
  EXPECT_EQ(kindOf(oneLine), GetParam());
  EXPECT_EQ(kindOf(twoLine), GetParam());
  EXPECT_EQ(oneLine.params.width, 128);
  EXPECT_EQ(oneLine.params.height, 32);
  EXPECT_EQ(twoLine.params.width, 120);
  EXPECT_EQ(twoLine.params.height, 60);
  EXPECT_EQ(twoLine.params.maxBatch, 16);
  // With "0" at 0 and "A" at 10, the 37 entries fit ten digits, 26 letters and a final "@" at
  // index 36.
  ASSERT_EQ(oneLine.labels.size(), 37u);
  EXPECT_EQ(oneLine.labels.front(), "0");
  EXPECT_EQ(oneLine.labels[10], "A");
  EXPECT_EQ(oneLine.labels.back(), "@");

  EXPECT_TRUE(list->usesBackendEverywhere(GetParam()));
  EXPECT_FALSE(list->usesBackendEverywhere(NNPreferredBackend::NVIDIA));
}

TEST_P(NNListTest, EmptyCountryListLoadsNoOcrNetworkButTheRest) {
  const auto list = plateEngine({}, GetParam());
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->plateNetsLoaded);
  EXPECT_EQ(list->ocrNets.size(), kPlateTypes);
  // The table keeps its full size with every slot empty. Empty slots do not count against
  // usesBackendEverywhere, which still holds at the end of this test.
  EXPECT_TRUE(loadedOcrTypes(*list).empty());
  EXPECT_EQ(kindOf(list->plateDetectorNet), GetParam());
  EXPECT_EQ(kindOf(list->plateTypeNet), GetParam());
  EXPECT_TRUE(list->usesBackendEverywhere(GetParam()));
}

TEST_P(NNListTest, SecondLoadIsANoOp) {
  const auto list = plateEngine({PlateCountry::RU}, GetParam());
  ASSERT_TRUE(list);
  // These copies keep the first backends alive. A reload therefore could not put a new object at
  // an old address, and equal pointers prove that nothing was replaced.
  const auto detector = list->plateDetectorNet.backend;
  const auto corners = list->fourPointsNet.backend;
  const auto ocr = list->ocrNets[kRu1Line];
  loadPlateNets(*list);
  loadFourPointsNet(*list);
  EXPECT_EQ(list->plateDetectorNet.backend, detector);
  EXPECT_EQ(list->fourPointsNet.backend, corners);
  EXPECT_EQ(list->ocrNets[kRu1Line], ocr);
}

TEST_P(NNListTest, MissingOcrFileOfARequestedCountryReachesTheCaller) {
  PrivateNetworks dir;
  // Everything the Russian engine needs is copied except ru_2line, so the load gets past its first
  // steps and then fails on that one file.
  for (const char* name : {"plate_detector", "four_points", "type", "ru_1line"}) dir.copy(name);
  RecordingSink sink;
  GlobalLogger::setLogSink(&sink);
  try {
    plateEngine({PlateCountry::RU}, GetParam(), dir.str());
    FAIL() << "the engine was built";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("File not found: "));
    // The message names the .onnx file with both backends, Synet included.
    EXPECT_THAT(error.what(), HasSubstr("ru_2line.onnx"));
  }

  // The loader leaves its flag clear and keeps what loaded before the error.
  NNList list(0, {PlateCountry::RU}, dir.str(), "", false, 0, GetParam());
  EXPECT_THROW(loadPlateNets(list), std::runtime_error);
  EXPECT_FALSE(list.plateNetsLoaded);
  EXPECT_TRUE(list.plateDetectorNet.backend && list.plateDetectorNet.backend->loaded);
  EXPECT_TRUE(list.ocrNets.at(kRu1Line));
  EXPECT_FALSE(list.ocrNets.at(kRu2Line));
  // The type network is still empty although its file is there, so it is not loaded until the OCR
  // networks have succeeded.
  EXPECT_FALSE(list.plateTypeNet.backend);

  // Once the file is there, the same list loads.
  dir.copy("ru_2line");
  // The retry works because the failed call left plateNetsLoaded clear; a set flag would turn this
  // call into a no-op.
  loadPlateNets(list);
  EXPECT_TRUE(list.plateNetsLoaded);
  EXPECT_EQ(loadedOcrTypes(list), (std::vector<std::size_t>{kRu1Line, kRu2Line}));
}

TEST_P(NNListTest, VehicleEnginesLoadTheirNetworks) {
  // This engine carries the car detector alone. The recognizer engine built further down has the
  // four-point and attribute networks but no car detector.
  const auto cars = std::dynamic_pointer_cast<NNList>(
      ZorvanRecognitionFactory::buildVehicleInferenceEngine(0, kit::networksDir(), "", GetParam(), 0, false));
  ASSERT_TRUE(cars);
  EXPECT_TRUE(cars->countries.empty());
  EXPECT_TRUE(cars->carDetectorLoaded);
  EXPECT_FALSE(cars->fourPointsLoaded);
  EXPECT_FALSE(cars->plateNetsLoaded);
  EXPECT_EQ(kindOf(cars->carDetectorNet), GetParam());
  EXPECT_EQ(cars->carDetectorNet.labels, (std::vector<std::string>{"car", "person", "motorcycle", "background"}));
  EXPECT_EQ(cars->carDetectorNet.params.outputNames, (std::vector<std::string>{"574", "555"}));

  const auto attributes = std::dynamic_pointer_cast<NNList>(
      ZorvanRecognitionFactory::buildVehicleRecognizerInferenceEngine(0, kit::networksDir(), "", GetParam(), 0, false));
  ASSERT_TRUE(attributes);
  EXPECT_TRUE(attributes->countries.empty());
  EXPECT_TRUE(attributes->fourPointsLoaded);
  EXPECT_TRUE(attributes->vehicleNetsLoaded);
  EXPECT_FALSE(attributes->carDetectorLoaded);
  EXPECT_EQ(kindOf(attributes->fourPointsNet), GetParam());
  EXPECT_EQ(kindOf(attributes->brandModelPointsNet), GetParam());
  EXPECT_EQ(kindOf(attributes->brandModelCropNet), GetParam());
  // Without Synet batch sizes these run on OpenCV DNN whatever was asked.
  EXPECT_EQ(kindOf(attributes->headlightsNet), NNPreferredBackend::OPENCV);
  EXPECT_EQ(kindOf(attributes->colorPointsNet), NNPreferredBackend::OPENCV);
  EXPECT_EQ(kindOf(attributes->colorCropNet), NNPreferredBackend::OPENCV);

  const auto quadrangle = getPossibleVehiclesListOnQuadrangle();
  const auto rect = getPossibleVehiclesListOnRect();
  // The two brand and model networks take their labels from different catalogues, one for the
  // quadrangle and one for the rectangle. A class index is a position in its own list, so the
  // lists are not interchangeable. The sizes are asserted first because the checks below index
  // into both.
  ASSERT_EQ(attributes->brandModelPointsNet.labels.size(), quadrangle.size());
  ASSERT_EQ(attributes->brandModelCropNet.labels.size(), rect.size());
  EXPECT_EQ(attributes->brandModelPointsNet.labels[1].brand, quadrangle[1].brand);
  EXPECT_EQ(attributes->brandModelCropNet.labels.back().model, rect.back().model);
  EXPECT_EQ(attributes->headlightsNet.labels, (std::vector<std::string>{"pos", "neg"}));
  EXPECT_EQ(attributes->colorPointsNet.labels.size(), 12u);
  // Both colour networks share one list of 12 labels, so a class index means the same colour in
  // either.
  EXPECT_EQ(attributes->colorCropNet.labels, attributes->colorPointsNet.labels);

  // start and stop do nothing on engines without a GPU pipeline.
  cars->start();
  cars->stop();
  attributes->start();
  attributes->stop();
}

// The constructor only records its settings. Even the OCR table has no slots until loadPlateNets
// runs, so indexing it earlier would be out of range.
TEST(NNList, NothingLoadsOnConstructionAndNothingRunsOnABackend) {
  NNList list(0, {PlateCountry::RU, PlateCountry::AM}, kit::networksDir(), "", false, 0, NNPreferredBackend::SYNET);
  EXPECT_FALSE(list.plateNetsLoaded || list.fourPointsLoaded || list.carDetectorLoaded || list.vehicleNetsLoaded);
  EXPECT_TRUE(list.ocrNets.empty());
  EXPECT_EQ(list.countries, (std::vector<PlateCountry>{PlateCountry::RU, PlateCountry::AM}));
  EXPECT_EQ(list.singleBatchSizes, std::vector<std::int32_t>{1});
  EXPECT_EQ(list.multiBatchSizes, (std::vector<std::int32_t>{1, 2, 3, 4, 6}));
  // With no network loaded the answer is false for these backends, not true for want of a
  // counterexample.
  for (auto kind : {NNPreferredBackend::NVIDIA, NNPreferredBackend::SYNET, NNPreferredBackend::OPENCV})
    EXPECT_FALSE(list.usesBackendEverywhere(kind));
  list.start();
  list.stop();
}

TEST(NNList, AnOcrNetworkOnAnotherBackendBreaksUsesBackendEverywhere) {
  PrivateNetworks dir;
  for (const char* name : {"plate_detector", "four_points", "type", "ru_1line"}) dir.copy(name);
  dir.copy("ru_2line", true, false);  // no Synet files: falls back to OpenCV DNN
  const auto list = plateEngine({PlateCountry::RU}, NNPreferredBackend::SYNET, dir.str());
  ASSERT_TRUE(list);
  EXPECT_EQ(kindOf(*list->ocrNets[kRu2Line]), NNPreferredBackend::OPENCV);
  // One network on another backend is enough: the mixed engine answers false for Synet and for
  // OpenCV alike.
  EXPECT_FALSE(list->usesBackendEverywhere(NNPreferredBackend::SYNET));
  EXPECT_FALSE(list->usesBackendEverywhere(NNPreferredBackend::OPENCV));
}

// Holds on a machine without a CUDA device. The refusal is logged once, at level 0, with the same
// text as the exception.
TEST(NNList, NvidiaEngineWithoutADeviceFailsClearly) {
  RecordingSink sink;
  GlobalLogger::setLogSink(&sink);
  try {
    plateEngine({PlateCountry::RU}, NNPreferredBackend::NVIDIA);
    FAIL() << "an NVIDIA engine was built";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("NVIDIA backend needs a CUDA device"));
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].first, 0);
    EXPECT_EQ(sink.lines[0].second, error.what());
  }
  // The vehicle builder refuses too. It comes after the line count above, so anything it logs does
  // not disturb that check.
  EXPECT_THROW(ZorvanRecognitionFactory::buildVehicleInferenceEngine(0, kit::networksDir(), "",
                                                                     NNPreferredBackend::NVIDIA, 0, false),
               std::runtime_error);
  // A plain TEST has no fixture to do this, so the sink is removed by hand while it still exists.
  GlobalLogger::setLogSink(nullptr);
}
