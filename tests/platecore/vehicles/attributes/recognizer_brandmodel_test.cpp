/*
 * Drives the vehicle attribute recogniser through its five operations: make and model or colour,
 * around a plate or in a rectangle, and headlights. Each call clips its area to the frame, obtains
 * plate corners as given or from the locator, normalises them by plate size and runs one network
 * under that network's lock. Scripted networks record their input blobs, so the tests can tell
 * what was fed and whether a pass ran at all. Bad areas produce an empty or unknown answer, mostly
 * with a log line, while unusable frames throw.
 */
#include "vehicles/recognizer_brandmodel.h"

#include "inference/network_table.h"
#include "vehicle_test_support.h"
#include "vehicles/brand_model_classifier.h"
#include "vehicles/color_classifier.h"
#include "vehicles/headlights_classifier.h"
#include "vehicles/plate_size.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

using namespace ZorvanNumbers;
using support::LogRecorder;
using Lines = std::vector<std::pair<std::int32_t, std::string>>;

// Network output k stands for row k + 1, since row 0 is the unknown vehicle: a top score at output
// 0 answers Lada Granta, at output 1 Kia Rio.
std::vector<VehicleInfo> rows() { return {{"Unknown", "Unknown", 0}, {"Lada", "Granta", 1}, {"Kia", "Rio", 1}}; }

// A recogniser over scripted networks, with a corner locator that records its rectangles.
class RecognizerTest : public ::testing::Test {
 protected:
  // Gives every network its own recognisable answer, so that a call routed to the wrong network
  // shows in the result. For colour, output 11 reads as Gray and output 0 as Yellow.
  RecognizerTest() {
    brandModelPoints = support::scripted(nets.brandModelPoints, 192, 192, 1, rows(), {0.95f, 0.01f});
    brandModelCrop = support::scripted(nets.brandModelCrop, 192, 192, 1, rows(), {0.1f, 0.85f});
    colorPoints = support::scripted(nets.colorPoints, 112, 112, 3, colorNetworkLabels(), score(11));
    colorCrop = support::scripted(nets.colorCrop, 112, 112, 3, colorNetworkLabels(), score(0));
    headlights = support::scripted(nets.headlights, 224, 224, 3, headlightsLabels(), {0.0f, 3.0f});
  }

  // Scores for the 12 colour outputs with a single winner; the index must lie in 0 to 11, as it is
  // not checked.
  static std::vector<float> score(int index) {
    std::vector<float> scores(12, 0.0f);
    scores[static_cast<std::size_t>(index)] = 1.0f;
    return scores;
  }

  RecognizerBrandmodel recognizer() {
    VehicleNetworks networks = nets.view();
    // The locator captures the fixture, so the recogniser must not outlive it. It reads the
    // corners when called, not when the recogniser is built.
    networks.locateCorners = [this](const cv::Mat& host, const GpuImageBuffer&, const cv::Rect& rect) {
      EXPECT_FALSE(host.empty());
      located.push_back(rect);
      return locatedCorners;
    };
    return RecognizerBrandmodel(nullptr, networks);
  }

  // Counts the passes of the back ends installed by the constructor. A test that swaps in its own
  // back ends has to look at their blobs instead.
  std::size_t forwardPasses() const {
    return brandModelPoints->blobs.size() + brandModelCrop->blobs.size() + colorPoints->blobs.size() +
           colorCrop->blobs.size() + headlights->blobs.size();
  }

  support::AttributeContainers nets;
  std::shared_ptr<support::ScriptedBackend> brandModelPoints, brandModelCrop, colorPoints, colorCrop, headlights;
  std::vector<cv::Rect> located;
  std::vector<cv::Point2f> locatedCorners = {{300, 200}, {360, 202}, {360, 215}, {300, 213}};

  // The image has to be declared before the frame, because members are initialised in declaration
  // order and the frame is made from it.
  cv::Mat image = support::pattern(640, 480, 3);
  Frame frame = support::hostFrame(image);
  const std::vector<ZNPoint> plate = {{300, 300}, {400, 304}, {400, 325}, {300, 321}};
};

TEST_F(RecognizerTest, AllFiveOperationsAnswerOnAHostFrame) {
  RecognizerBrandmodel r = recognizer();
  LogRecorder log;
  const auto aroundPlate =
      r.recognizeBrandModelOnQuadrangle(frame, plate, false, PlateCountry::RU, false, RussianNumberType{1});
  ASSERT_EQ(aroundPlate.size(), 1u);
  EXPECT_EQ(aroundPlate[0].vehicle.brandModel(), "Lada Granta");
  const auto inRect = r.recognizeBrandModelOnRect(frame, {10, 10, 300, 200});
  // In a rectangle both scored rows come back, best first: 0.85 for Kia Rio, then 0.1. Around the
  // plate the 0.01 row is not reported.
  ASSERT_EQ(inRect.size(), 2u);
  EXPECT_EQ(inRect[0].vehicle.brandModel(), "Kia Rio");
  EXPECT_EQ(r.recognizeColorOnQuadrangle(frame, plate, false, PlateCountry::DE, true, RussianNumberType{0}), "Gray");
  EXPECT_EQ(r.recognizeColorOnRect(frame, {10, 10, 300, 200}), "Yellow");
  EXPECT_EQ(r.recognizeHeadlights(frame, plate, false, PlateCountry::RU, false, RussianNumberType{2}), 1);
  EXPECT_TRUE(log.lines.empty());
  // The corners were passed in with locating switched off, so the locator must stay unused.
  EXPECT_TRUE(located.empty());
}

TEST_F(RecognizerTest, CornersAreNormalisedByThePhysicalPlateSize) {
  RecognizerBrandmodel r = recognizer();
  const std::vector<cv::Point2f> given = {{300, 300}, {400, 304}, {400, 325}, {300, 321}};
  // A Russian plate of type 2 is 290 x 170 mm; a one-line Italian one 360 x 110.
  r.recognizeBrandModelOnQuadrangle(frame, plate, false, PlateCountry::RU, true, RussianNumberType{2});
  r.recognizeColorOnQuadrangle(frame, plate, false, PlateCountry::IT, false, RussianNumberType{2});
  r.recognizeHeadlights(frame, plate, false, PlateCountry::RU, false, RussianNumberType{2});

  // A second set of networks is fed by the classifiers directly, with corners normalised here by
  // the expected sizes. Its scores differ from the fixture's, which does not matter because only
  // the input blobs are compared.
  support::AttributeContainers direct;
  auto bm = support::scripted(direct.brandModelPoints, 192, 192, 1, rows(), {0.9f});
  auto color = support::scripted(direct.colorPoints, 112, 112, 3, colorNetworkLabels(), score(1));
  auto lights = support::scripted(direct.headlights, 224, 224, 3, headlightsLabels(), {0.0f, 0.0f});
  const cv::Mat host(image);
  classifyBrandModelOnQuadrangle(host, GpuImageBuffer(), direct.brandModelPoints,
                                 normalizePlateCorners(given, {290, 170}));
  classifyColorOnQuadrangle(host, GpuImageBuffer(), direct.colorPoints, normalizePlateCorners(given, {360, 110}));
  classifyHeadlights(host, GpuImageBuffer(), direct.headlights, normalizePlateCorners(given, {290, 170}));

  const std::pair<support::ScriptedBackend*, support::ScriptedBackend*> pairs[] = {
      {brandModelPoints.get(), bm.get()}, {colorPoints.get(), color.get()}, {headlights.get(), lights.get()}};
  for (const auto& p : pairs) {
    ASSERT_EQ(p.first->blobs.size(), 1u);
    ASSERT_EQ(p.second->blobs.size(), 1u);
    // A maximum difference of zero means identical inputs, so a plate size that led to another
    // crop would be noticed.
    EXPECT_EQ(cv::norm(p.first->blobs.front(), p.second->blobs.front(), cv::NORM_INF), 0.0);
  }
}

TEST_F(RecognizerTest, PlateOutsideTheFrameIsAnEmptyRectangle) {
  RecognizerBrandmodel r = recognizer();
  // The first plate ends at x = -10, left of column 0; the last has no points at all.
  const std::vector<std::vector<ZNPoint>> outside = {
      {{-50, -20}, {-10, -20}, {-10, -5}, {-50, -5}},
      {{640, 100}, {700, 100}, {700, 120}, {640, 120}},  // right of the last column
      {}};
  for (const auto& points : outside) {
    LogRecorder log;
    EXPECT_TRUE(
        r.recognizeBrandModelOnQuadrangle(frame, points, true, PlateCountry::RU, false, RussianNumberType{1}).empty());
    EXPECT_EQ(r.recognizeColorOnQuadrangle(frame, points, true, PlateCountry::RU, false, RussianNumberType{1}),
              "Unknown");
    EXPECT_EQ(r.recognizeHeadlights(frame, points, false, PlateCountry::RU, false, RussianNumberType{1}), 0);
    // One line comes from each of the three operations, in call order.
    EXPECT_EQ(log.lines, (Lines{{2, "Emtpy input rect"}, {2, "Emtpy input rect"}, {2, "Emtpy input rect"}}));
  }
  EXPECT_EQ(forwardPasses(), 0u);
  // Two of the calls asked for located corners, so the empty rectangle must be noticed before the
  // locator is called.
  EXPECT_TRUE(located.empty());
}

TEST_F(RecognizerTest, GivenCornersMustBeFour) {
  RecognizerBrandmodel r = recognizer();
  // The bounding rectangle of these three points lies inside the frame, so it is the corner count
  // that causes the refusal, although the message is the same.
  const std::vector<ZNPoint> three = {{300, 300}, {400, 304}, {400, 325}};
  LogRecorder log;
  EXPECT_TRUE(
      r.recognizeBrandModelOnQuadrangle(frame, three, false, PlateCountry::RU, false, RussianNumberType{1}).empty());
  EXPECT_EQ(r.recognizeColorOnQuadrangle(frame, three, false, PlateCountry::RU, false, RussianNumberType{1}),
            "Unknown");
  EXPECT_EQ(r.recognizeHeadlights(frame, three, false, PlateCountry::RU, false, RussianNumberType{1}), 0);
  EXPECT_EQ(log.lines, (Lines{{2, "Emtpy input rect"}, {2, "Emtpy input rect"}, {2, "Emtpy input rect"}}));
  EXPECT_EQ(forwardPasses(), 0u);
}

TEST_F(RecognizerTest, VehicleRectangleOutsideTheFrame) {
  RecognizerBrandmodel r = recognizer();
  LogRecorder log;
  // The first rectangle ends at x = 0, exclusive, and the second starts one row below the last,
  // 479. In the fourth, 2147483000 + 2000 exceeds the 32-bit maximum by 1353, so the right edge
  // must not be computed in a way that wraps round.
  for (const ZNRect& rect :
       {ZNRect{-100, 10, 100, 50}, ZNRect{10, 480, 20, 20}, ZNRect{10, 10, 0, 20}, ZNRect{2147483000, 10, 2000, 20}}) {
    EXPECT_TRUE(r.recognizeBrandModelOnRect(frame, rect).empty());
    EXPECT_EQ(r.recognizeColorOnRect(frame, rect), "Unknown");
  }
  // Eight calls leave four lines: one of the two operations answers without logging.
  EXPECT_EQ(log.lines, Lines(4, {2, "Input rect is empty"}));
  EXPECT_EQ(forwardPasses(), 0u);
}

TEST_F(RecognizerTest, ColourInARectangleOfAGreyFrameIsUnknownWithoutReadingIt) {
  RecognizerBrandmodel r = recognizer();
  LogRecorder log;
  // The pixel pointer is null, so the answer has to come from the frame's colour format alone.
  const Frame grey(nullptr, 640, 480, 640, FrameDevice::CPU, FrameColor::GRAY, 1);
  EXPECT_EQ(r.recognizeColorOnRect(grey, {10, 10, 100, 100}), "Unknown");
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(forwardPasses(), 0u);
}

TEST_F(RecognizerTest, EmptyClassifierAnswerIsLogged) {
  // Two ways to an empty answer: here the network returns no scores, and below it returns one but
  // the label table is empty.
  support::scripted(nets.brandModelPoints, 192, 192, 1, rows(), {});
  support::scripted(nets.brandModelCrop, 192, 192, 1, std::vector<VehicleInfo>{}, {0.9f});
  RecognizerBrandmodel r = recognizer();
  LogRecorder log;
  EXPECT_TRUE(
      r.recognizeBrandModelOnQuadrangle(frame, plate, false, PlateCountry::RU, false, RussianNumberType{1}).empty());
  EXPECT_TRUE(r.recognizeBrandModelOnRect(frame, {0, 0, 50, 50}).empty());
  EXPECT_EQ(log.lines, Lines(2, {2, "Classifier returned empty results"}));
}

TEST_F(RecognizerTest, ZeroWidthFrame) {
  RecognizerBrandmodel r = recognizer();
  // The pixel pointer is valid and only the width is zero, so the size itself has to be tested.
  const Frame empty(image.data, 0, 480, image.step[0], FrameDevice::CPU, FrameColor::BGR, 1);
  LogRecorder log;
  // The rectangle test comes first for make and model, the frame conversion first for the others.
  EXPECT_TRUE(
      r.recognizeBrandModelOnQuadrangle(empty, plate, false, PlateCountry::RU, false, RussianNumberType{1}).empty());
  EXPECT_EQ(log.lines, (Lines{{2, "Emtpy input rect"}}));
  // Catching by hand lets the message be compared; the failure line is reached only when nothing
  // was thrown.
  try {
    r.recognizeColorOnQuadrangle(empty, plate, false, PlateCountry::RU, false, RussianNumberType{1});
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Input image is empty");
  }
  EXPECT_THROW(r.recognizeHeadlights(empty, plate, false, PlateCountry::RU, false, RussianNumberType{1}),
               std::runtime_error);
  EXPECT_EQ(forwardPasses(), 0u);
}

TEST_F(RecognizerTest, LocatedCornersReplaceTheGivenOnes) {
  RecognizerBrandmodel r = recognizer();
  // Two corner sets with the same bounding rectangle, partly outside the frame.
  const std::vector<ZNPoint> first = {{600, 450}, {700, 450}, {700, 500}, {600, 500}};
  // The same extremes as the first set, x 600 to 700 and y 450 to 500, but with the corners in
  // different places, so using the given corners would change the crop.
  const std::vector<ZNPoint> second = {{650, 450}, {600, 470}, {700, 500}, {620, 490}};
  for (const auto& points : {first, second}) {
    EXPECT_EQ(r.recognizeColorOnQuadrangle(frame, points, true, PlateCountry::RU, false, RussianNumberType{1}), "Gray");
    EXPECT_EQ(r.recognizeHeadlights(frame, points, true, PlateCountry::RU, false, RussianNumberType{1}), 1);
    EXPECT_EQ(
        r.recognizeBrandModelOnQuadrangle(frame, points, true, PlateCountry::RU, false, RussianNumberType{1}).size(),
        1u);
  }
  // Two corner sets times three operations make six calls. Each gets the bounding rectangle
  // already clipped to 640 x 480, hence 40 x 30.
  EXPECT_EQ(located, std::vector<cv::Rect>(6, cv::Rect(600, 450, 40, 30)));
  ASSERT_EQ(colorPoints->blobs.size(), 2u);
  EXPECT_EQ(cv::norm(colorPoints->blobs[0], colorPoints->blobs[1], cv::NORM_INF), 0.0);

  // What the network saw is the crop around the located corners.
  NetContainer<std::string> direct;
  auto color = support::scripted(direct, 112, 112, 3, colorNetworkLabels(), score(0));
  // No normalising is needed here: a Russian plate of type 1 has the reference size, which leaves
  // the located corners unchanged.
  classifyColorOnQuadrangle(cv::Mat(image), GpuImageBuffer(), direct, locatedCorners);
  EXPECT_EQ(cv::norm(colorPoints->blobs[0], color->blobs.front(), cv::NORM_INF), 0.0);
}

TEST_F(RecognizerTest, WithoutACornerNetworkLocatingIsRefused) {
  // Just the colour network is set and no corner locator. The plate lies inside the frame, so the
  // call gets as far as needing one.
  VehicleNetworks networks;
  networks.colorPoints = &nets.colorPoints;
  RecognizerBrandmodel r(nullptr, networks);
  EXPECT_THROW(r.recognizeColorOnQuadrangle(frame, plate, true, PlateCountry::RU, false, RussianNumberType{1}),
               std::runtime_error);
}

TEST_F(RecognizerTest, DeviceAndHuaweiFramesAreRefused) {
  RecognizerBrandmodel r = recognizer();
  // One int stands in for whole images, so these frames must be refused from their description,
  // before their pixels are read.
  int pixels = 0;
  const Frame device(&pixels, 640, 480, 1920, FrameDevice::GPU, FrameColor::BGR, 1);
  const Frame huawei(&pixels, 640, 480, 640, FrameDevice::HUAWEI, FrameColor::YUV420, 1);
  for (const Frame& f : {device, huawei}) {
    EXPECT_THROW(r.recognizeBrandModelOnQuadrangle(f, plate, false, PlateCountry::RU, false, RussianNumberType{1}),
                 std::runtime_error);
    EXPECT_THROW(r.recognizeBrandModelOnRect(f, {0, 0, 50, 50}), std::runtime_error);
    EXPECT_THROW(r.recognizeColorOnQuadrangle(f, plate, false, PlateCountry::RU, false, RussianNumberType{1}),
                 std::runtime_error);
    EXPECT_THROW(r.recognizeColorOnRect(f, {0, 0, 50, 50}), std::runtime_error);
    EXPECT_THROW(r.recognizeHeadlights(f, plate, false, PlateCountry::RU, false, RussianNumberType{1}),
                 std::runtime_error);
  }
  // A grey device frame has no colour around a plate: answered before any kernel would run.
  const Frame greyDevice(&pixels, 640, 480, 640, FrameDevice::GPU, FrameColor::GRAY, 1);
  EXPECT_EQ(r.recognizeColorOnQuadrangle(greyDevice, plate, false, PlateCountry::RU, false, RussianNumberType{1}),
            "Unknown");
  EXPECT_EQ(forwardPasses(), 0u);
}

// A back end that reports whether another thread could take a mutex while it runs.
class LockProbe : public support::ScriptedBackend {
 public:
  LockProbe(std::mutex& probed, std::vector<float> scores) : ScriptedBackend(std::move(scores)), probed_(probed) {}
  void forward(const cv::Mat& blob, std::vector<cv::Mat>& outputs) override {
    // The attempt needs another thread, since a thread that already owns a std::mutex may not try
    // to lock it again. Joining at once makes the result visible before the pass goes on.
    std::thread([this] {
      if (probed_.try_lock()) {
        // Given back immediately, or the mutex would stay locked by a thread that has ended.
        probed_.unlock();
        heldDuringForward = false;
      } else {
        heldDuringForward = true;
      }
    }).join();
    ScriptedBackend::forward(blob, outputs);
  }
  bool heldDuringForward = false;

 private:
  std::mutex& probed_;
};

TEST_F(RecognizerTest, EachOperationHoldsItsNetworksOuterLock) {
  // Replaces just the back end; input size and labels stay as the fixture's constructor set them.
  // The probe keeps a reference to the mutex of the same network it serves.
  auto probe = [](auto& net, std::vector<float> scores) {
    auto backend = std::make_shared<LockProbe>(net.mutex, std::move(scores));
    net.backend = backend;
    return backend;
  };
  auto p1 = probe(nets.brandModelPoints, {0.9f});
  auto p2 = probe(nets.brandModelCrop, {0.9f});
  auto p3 = probe(nets.colorPoints, score(1));
  auto p4 = probe(nets.colorCrop, score(1));
  auto p5 = probe(nets.headlights, {0.0f, 0.0f});
  RecognizerBrandmodel r = recognizer();
  r.recognizeBrandModelOnQuadrangle(frame, plate, false, PlateCountry::RU, false, RussianNumberType{1});
  r.recognizeBrandModelOnRect(frame, {0, 0, 50, 50});
  r.recognizeColorOnQuadrangle(frame, plate, false, PlateCountry::RU, false, RussianNumberType{1});
  r.recognizeColorOnRect(frame, {0, 0, 50, 50});
  r.recognizeHeadlights(frame, plate, false, PlateCountry::RU, false, RussianNumberType{1});
  for (const auto& p : {p1, p2, p3, p4, p5}) {
    // One recorded pass proves that the operation really used this network, and so that the flag
    // was set by a forward call.
    EXPECT_EQ(p->blobs.size(), 1u);
    EXPECT_TRUE(p->heldDuringForward);
  }
  // Released afterwards.
  EXPECT_TRUE(nets.headlights.mutex.try_lock());
  // Unlocked again because destroying a locked mutex with the fixture would be undefined
  // behaviour.
  nets.headlights.mutex.unlock();
}

TEST(ClipToFrameTest, KeepsThePartInsideTheFrame) {
  const cv::Size size(640, 480);
  // The right edge is -10 + 30 = 20 and the bottom edge -5 + 20 = 15, and the origin moves to 0,
  // so the size shrinks to 20 x 15.
  EXPECT_EQ(clipToFrame(-10, -5, 30, 20, size), cv::Rect(0, 0, 20, 15));
  EXPECT_EQ(clipToFrame(600, 470, 100, 100, size), cv::Rect(600, 470, 40, 10));
  // The right edge falls on x = 0, which is exclusive, so nothing is left.
  EXPECT_TRUE(clipToFrame(-100, 10, 100, 10, size).empty());
  EXPECT_TRUE(clipToFrame(639, 0, 0, 10, size).empty());
  EXPECT_EQ(clipToFrame(639, 479, 1, 1, size), cv::Rect(639, 479, 1, 1));
  // The bounding rectangle of points counts both end pixels.
  EXPECT_EQ(plateRectInFrame({{5, 7}, {9, 7}, {9, 8}, {5, 8}}, size), cv::Rect(5, 7, 5, 2));
  EXPECT_EQ(plateRectInFrame({{3, 4}}, size), cv::Rect(3, 4, 1, 1));
  EXPECT_TRUE(plateRectInFrame({}, size).empty());
}

}  // namespace
