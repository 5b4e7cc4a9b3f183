// The recogniser on the kit's vehicle networks of known answers: loaded by hand into containers, and
// built through the recognition factory.

#include "vehicles/recognizer_brandmodel.h"

#include "api/recognition_factory.h"
#include "inference/network_table.h"
#include "inference/nn_list.h"
#include "kit/vehicle_test_networks.h"
#include "vehicle_test_support.h"
#include "api/vehicle_catalogue.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace ZorvanNumbers;

// Asks all five questions on a host frame and checks the known answers of the kit's vehicle networks.
void expectKnownAnswers(IVehicleRecognizer& r) {
  cv::Mat image = support::pattern(640, 480, 3);
  const Frame frame = support::hostFrame(image);
  const std::vector<ZNPoint> plate = {{300, 300}, {380, 303}, {380, 320}, {300, 317}};

  // Output 7 of "brand_model_points" wins: row 8 of its list.
  const auto aroundPlate =
      r.recognizeBrandModelOnQuadrangle(frame, plate, false, PlateCountry::RU, false, RussianNumberType{1});
  ASSERT_EQ(aroundPlate.size(), 1u);
  EXPECT_EQ(aroundPlate[0].vehicle.brandModel(), getPossibleVehiclesListOnQuadrangle()[8].brandModel());
  EXPECT_GT(aroundPlate[0].score, 0.9f);

  // The last output of "brand_model_crop" wins: the last row of its list.
  const auto inRect = r.recognizeBrandModelOnRect(frame, {100, 50, 400, 300});
  ASSERT_EQ(inRect.size(), 1u);
  EXPECT_EQ(inRect[0].vehicle.brandModel(), getPossibleVehiclesListOnRect().back().brandModel());

  EXPECT_EQ(r.recognizeColorOnQuadrangle(frame, plate, false, PlateCountry::DE, false, RussianNumberType{0}), "Gray");
  EXPECT_EQ(r.recognizeColorOnRect(frame, {100, 50, 400, 300}), "Yellow");
  EXPECT_EQ(r.recognizeHeadlights(frame, plate, false, PlateCountry::RU, true, RussianNumberType{0}), 1);

  // A grey frame: make and model and headlights still answer, colour does not.
  cv::Mat grey = support::pattern(640, 480, 1);
  const Frame greyFrame = support::hostFrame(grey);
  EXPECT_EQ(r.recognizeBrandModelOnRect(greyFrame, {0, 0, 640, 480}).size(), 1u);
  EXPECT_EQ(r.recognizeColorOnQuadrangle(greyFrame, plate, false, PlateCountry::RU, false, RussianNumberType{1}),
            "Unknown");
  EXPECT_EQ(r.recognizeHeadlights(greyFrame, plate, false, PlateCountry::RU, false, RussianNumberType{1}), 1);
}

class VehicleNetworksTest : public ::testing::TestWithParam<NNPreferredBackend> {
 protected:
  void SetUp() override {
    NetworkListSettings list;
    list.networksDir = kit::vehicleNetworksDir();
    list.backend = GetParam();
    brandModelPoints.load(networkParams("brand_model_points", list), getPossibleVehiclesListOnQuadrangle());
    brandModelCrop.load(networkParams("brand_model_crop", list), getPossibleVehiclesListOnRect());
    colorPoints.load(networkParams("color_points", list), colorNetworkLabels());
    colorCrop.load(networkParams("color_crop", list), colorNetworkLabels());
    headlights.load(networkParams("headlights", list), headlightsLabels());
  }

  RecognizerBrandmodel recognizer() {
    VehicleNetworks networks;
    networks.brandModelPoints = &brandModelPoints;
    networks.brandModelCrop = &brandModelCrop;
    networks.colorPoints = &colorPoints;
    networks.colorCrop = &colorCrop;
    networks.headlights = &headlights;
    return RecognizerBrandmodel(nullptr, networks);
  }

  NetContainer<VehicleInfo> brandModelPoints, brandModelCrop;
  NetContainer<std::string> colorPoints, colorCrop, headlights;
};

TEST_P(VehicleNetworksTest, AllFiveOperationsOnAHostFrame) {
  RecognizerBrandmodel r = recognizer();
  expectKnownAnswers(r);
}

TEST_P(VehicleNetworksTest, FactoryEngineAndRecognizer) {
  auto engine = ZorvanRecognitionFactory::buildVehicleRecognizerInferenceEngine(1, kit::vehicleNetworksDir(), "",
                                                                                GetParam(), 0, false);
  const auto recognizer = ZorvanRecognitionFactory::buildVehicleRecognizer(engine);
  ASSERT_NE(recognizer, nullptr);
  expectKnownAnswers(*recognizer);
  // The recogniser keeps the engine.
  EXPECT_EQ(engine.use_count(), 2);

  // Its corner network locates the plate afresh: only the bounding rectangle of the given points counts.
  cv::Mat image = support::pattern(640, 480, 3);
  const Frame frame = support::hostFrame(image);
  const std::string located = recognizer->recognizeColorOnQuadrangle(frame, {{300, 300}, {340, 310}}, true,
                                                                     PlateCountry::RU, false, RussianNumberType{1});
  EXPECT_FALSE(located.empty());
  EXPECT_EQ(recognizer->recognizeColorOnQuadrangle(frame, {{340, 300}, {300, 310}}, true, PlateCountry::RU, false,
                                                   RussianNumberType{1}),
            located);
}

TEST_P(VehicleNetworksTest, ConstructionLoadsTheVehicleNetworksOnce) {
  auto engine =
      std::make_shared<NNList>(1, std::vector<PlateCountry>(), kit::vehicleNetworksDir(), "", false, 0, GetParam());
  ASSERT_FALSE(engine->vehicleNetsLoaded);
  const auto first = ZorvanRecognitionFactory::buildVehicleRecognizer(engine);
  ASSERT_TRUE(engine->vehicleNetsLoaded);
  const auto backend = engine->colorCropNet.backend;
  const auto second = ZorvanRecognitionFactory::buildVehicleRecognizer(engine);
  EXPECT_EQ(engine->colorCropNet.backend, backend);
  expectKnownAnswers(*second);

  // Without a corner network there is nothing to locate corners with.
  cv::Mat image = support::pattern(640, 480, 3);
  EXPECT_THROW(first->recognizeHeadlights(support::hostFrame(image), {{300, 300}, {340, 310}}, true, PlateCountry::RU,
                                          false, RussianNumberType{1}),
               std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(Backends, VehicleNetworksTest,
                         ::testing::Values(NNPreferredBackend::SYNET, NNPreferredBackend::OPENCV));

TEST(VehicleRecognizerBuilderTest, RefusesEnginesItCannotUse) {
  support::LogRecorder log;
  EXPECT_THROW(ZorvanRecognitionFactory::buildVehicleRecognizer(nullptr), std::runtime_error);

  // A missing model file: the loading error passes out and the engine handle is let go.
  auto engine = std::make_shared<NNList>(1, std::vector<PlateCountry>(), "/nonexistent/networks", "", false, 0,
                                         NNPreferredBackend::OPENCV);
  EXPECT_ANY_THROW(ZorvanRecognitionFactory::buildVehicleRecognizer(engine));
  EXPECT_EQ(engine.use_count(), 1);
  EXPECT_FALSE(engine->vehicleNetsLoaded);
}

}  // namespace
