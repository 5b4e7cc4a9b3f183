// The recogniser on the kit's vehicle networks of known answers, loaded by hand into containers.

#include "vehicles/recognizer_brandmodel.h"

#include "inference/network_table.h"
#include "kit/vehicle_test_networks.h"
#include "vehicle_test_support.h"
#include "vehicles/vehicle_catalogue.h"

#include <gtest/gtest.h>

namespace {

using namespace ZorvanNumbers;

// Runs the recogniser on real network files once for each backend parameter. The fixture owns the
// five containers and the recogniser is handed only their addresses, so a recogniser must not
// outlive the test that made it.
class VehicleNetworksTest : public ::testing::TestWithParam<NNPreferredBackend> {
 protected:
    void SetUp() override {
        NetworkListSettings list;
        list.networksDir = kit::vehicleNetworksDir();
        list.backend = GetParam();
        // Each network is loaded with the label list that matches its outputs. The two
        // make-and-model networks use different lists, so exchanging them would turn a right
        // output index into a wrong vehicle name.
        brandModelPoints.load(networkParams("brand_model_points", list), getPossibleVehiclesListOnQuadrangle());
        brandModelCrop.load(networkParams("brand_model_crop", list), getPossibleVehiclesListOnRect());
        colorPoints.load(networkParams("color_points", list), colorNetworkLabels());
        colorCrop.load(networkParams("color_crop", list), colorNetworkLabels());
        headlights.load(networkParams("headlights", list), headlightsLabels());
    }

    // Must be called after SetUp has loaded the containers. The VehicleNetworks struct is a local
    // set of pointers, while the containers it points to remain fixture members.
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
    cv::Mat image = support::pattern(640, 480, 3);
    const Frame frame = support::hostFrame(image);
    // Corners run clockwise from the top left. The plate is 80 pixels wide and its right side lies
    // 3 pixels lower, so the crop has a slight slant to undo.
    const std::vector<ZNPoint> plate = {{300, 300}, {380, 303}, {380, 320}, {300, 317}};
    RecognizerBrandmodel r = recognizer();

    // Output 7 of "brand_model_points" wins: row 8 of its list.
    const auto aroundPlate = r.recognizeBrandModelOnQuadrangle(frame, plate, false, PlateCountry::RU, false,
                                                               RussianNumberType{1});
    ASSERT_EQ(aroundPlate.size(), 1u);
    EXPECT_EQ(aroundPlate[0].vehicle.brandModel(), getPossibleVehiclesListOnQuadrangle()[8].brandModel());
    // A score this high is also why a single candidate is expected: the best answer leaves no need
    // for runners-up.
    EXPECT_GT(aroundPlate[0].score, 0.9f);

    // The last output of "brand_model_crop" wins: the last row of its list.
    const auto inRect = r.recognizeBrandModelOnRect(frame, {100, 50, 400, 300});
    ASSERT_EQ(inRect.size(), 1u);
    EXPECT_EQ(inRect[0].vehicle.brandModel(), getPossibleVehiclesListOnRect().back().brandModel());

    // The two colour calls go to different networks, and their different answers, Gray and Yellow,
    // would reveal a mix-up between the plate crop and the rectangle.
    EXPECT_EQ(r.recognizeColorOnQuadrangle(frame, plate, false, PlateCountry::DE, false, RussianNumberType{0}), "Gray");
    EXPECT_EQ(r.recognizeColorOnRect(frame, {100, 50, 400, 300}), "Yellow");
    EXPECT_EQ(r.recognizeHeadlights(frame, plate, false, PlateCountry::RU, true, RussianNumberType{0}), 1);

    // A grey frame: make and model and headlights still answer, colour does not.
    cv::Mat grey = support::pattern(640, 480, 1);
    const Frame greyFrame = support::hostFrame(grey);
    EXPECT_EQ(r.recognizeBrandModelOnRect(greyFrame, {0, 0, 640, 480}).size(), 1u);
    // The colour answer for a grey frame is the text "Unknown", not an exception, so the caller
    // can go on to the headlights with the same frame.
    EXPECT_EQ(r.recognizeColorOnQuadrangle(greyFrame, plate, false, PlateCountry::RU, false, RussianNumberType{1}),
              "Unknown");
    EXPECT_EQ(r.recognizeHeadlights(greyFrame, plate, false, PlateCountry::RU, false, RussianNumberType{1}), 1);
}

// Both backends must give the same answers, since the expectations in the test body do not depend
// on the parameter.
INSTANTIATE_TEST_SUITE_P(Backends, VehicleNetworksTest,
                         ::testing::Values(NNPreferredBackend::SYNET, NNPreferredBackend::OPENCV));

}  // namespace
