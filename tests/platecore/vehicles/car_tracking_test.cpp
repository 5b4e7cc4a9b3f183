/*
 * Runs CarTracking over drawn scenes and checks the vehicle tracks that come out. The engine comes
 * from blobDetectorEngine, whose backend counts its forward calls, so a test can tell on which
 * frames detection ran. A test wraps a Mat as a Frame, passes it to processFrame with that frame's
 * open plate tracks or none, and reads the result from getCurrentTracks as a snapshot, or from the
 * tracks that processFrame returns followed by finalizeAllTracks. Reported boxes are compared with
 * scene.box by frame label, so a loop's frame number has to be the label too.
 */
#include <cuda_emu/grid_launch.h>
#include <cuda_runtime_api.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "api/vehicle_detector.h"
#include "scene_support.h"
#include "vehicles/car_tracking.h"

using namespace ZorvanNumbers;
using vehicles_test::BlobDetectorBackend;
using vehicles_test::Scene;
using vehicles_test::SceneVehicle;

namespace {

// The Frame gets the Mat's own pixel pointer and its row step in bytes, so a view into a wider Mat
// can be wrapped too. An image without three channels is declared grey, so a BGRA Mat must not go
// through here.
Frame wrap(const cv::Mat& image, std::uint64_t label) {
  return Frame(image.data, image.cols, image.rows, image.step[0], FrameDevice::CPU,
               image.channels() == 3 ? FrameColor::BGR : FrameColor::GRAY, label);
}

// Intersection over union: two 10 x 10 boxes shifted by 5 in x share 50 of 150 pixels and give
// 0.33. Disjoint boxes give 0, and two empty ones give 0/0, a NaN that fails every EXPECT_GT.
float iou(const cv::Rect& a, const cv::Rect& b) {
  const float inter = static_cast<float>((a & b).area());
  return inter / static_cast<float>(a.area() + b.area() - inter);
}

// Two vehicles side by side 20 pixels apart, and a third that starts later and drifts left.
Scene crossingScene() {
  // A row holds the plate track id, first frame, start position, movement per frame and size. The
  // ids run on from 101 in row order because the test below turns an id into a row index.
  return Scene(cv::Size(1280, 720), {{101, 1, {300, 40}, {0, 5}, {220, 160}},
                                     {102, 1, {540, 60}, {0, 5.5f}, {220, 160}},
                                     {103, 30, {850, 30}, {-1, 6}, {240, 170}}});
}

}  // namespace

TEST(CarTracking, OneTrackPerVehicleTiedToItsPlate) {
  auto engine = vehicles_test::blobDetectorEngine();
  auto detector = std::make_shared<CarTracking>(std::vector<std::vector<cv::Point>>(), engine, 5);
  Scene scene = crossingScene();
  std::vector<VehicleTrack> reported;
  for (int frame = 1; frame <= 150; ++frame) {
    const cv::Mat image = scene.render(frame);
    // Tracks that end during the run are returned here, so they are gathered as they come; those
    // still live after the last frame come from finalizeAllTracks.
    for (const VehicleTrack& t : detector->processFrame(wrap(image, frame), scene.plateTracks(frame))) {
      reported.push_back(t);
    }
  }
  for (const VehicleTrack& t : detector->finalizeAllTracks()) reported.push_back(t);

  std::map<int, int> byPlate;
  for (const VehicleTrack& t : reported) {
    ++byPlate[t.trackResultId()];
    // Ids 101 to 103 become scene indices 0 to 2. A track without one of these plates falls
    // outside that range, and the ASSERTs stop the test before the index reaches scene.box.
    const int i = t.trackResultId() - 101;
    ASSERT_GE(i, 0) << "vehicle track " << t.trackVehicleId() << " has no plate";
    ASSERT_LT(i, 3);
    const cv::Rect frameRect(0, 0, 1280, 720);
    for (const Vehicle& v : t.vehicles()) {
      // The true box can run past the frame edge as a vehicle leaves, so it is cut to the visible
      // part before the comparison.
      const cv::Rect truth = scene.box(static_cast<std::size_t>(i), static_cast<int>(v.frameLabel())) & frameRect;
      const cv::Rect box(v.rect().x, v.rect().y, v.rect().width, v.rect().height);
      EXPECT_GT(iou(box, truth), 0.5f) << "plate " << t.trackResultId() << " frame " << v.frameLabel();
    }
    const Vehicle best = t.bestVehicle();
    const cv::Rect bestBox(best.rect().x, best.rect().y, best.rect().width, best.rect().height);
    // The true box is left uncut here, so a best view of a half-hidden vehicle fails: 220 x 80
    // visible of 220 x 160 gives at most 0.5, below 0.7.
    const cv::Rect truth = scene.box(static_cast<std::size_t>(i), static_cast<int>(best.frameLabel()));
    EXPECT_EQ(bestBox & frameRect, bestBox);
    EXPECT_GT(iou(bestBox, truth), 0.7f) << "best view of plate " << t.trackResultId();
    EXPECT_FALSE(t.isMotorcycle());
  }
  // One comparison catches both a vehicle whose track broke in two (a count of 2) and one that was
  // never reported (a missing key).
  EXPECT_EQ(byPlate, (std::map<int, int>{{101, 1}, {102, 1}, {103, 1}}));
}

TEST(CarTracking, DetectorRunsOnEveryFifthFrameFromTheFirst) {
  auto engine = vehicles_test::blobDetectorEngine();
  auto& backend = static_cast<BlobDetectorBackend&>(*engine->carDetectorNet.backend);
  CarTracking tracking({}, engine, 5);
  const cv::Mat image(720, 1280, CV_8UC1, cv::Scalar(40));
  std::vector<int> forwards;
  for (int frame = 1; frame <= 11; ++frame) {
    tracking.processFrame(wrap(image, frame), {});
    forwards.push_back(backend.forwards);
  }
  // Detection falls on frames 1, 6 and 11: the running count steps up there and stays level in
  // between.
  EXPECT_EQ(forwards, (std::vector<int>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3}));
}

TEST(CarTracking, ZonesHideVehiclesOutsideThem) {
  auto engine = vehicles_test::blobDetectorEngine();
  // Only the right half of the frame.
  const std::vector<std::vector<cv::Point>> zones = {{{640, 0}, {1279, 0}, {1279, 719}, {640, 719}}};
  auto detector = std::make_shared<CarTracking>(zones, engine, 5);
  Scene scene(cv::Size(1280, 720),
              {{101, 1, {200, 200}, {0, 0}, {220, 160}}, {102, 1, {800, 200}, {0, 0}, {220, 160}}});
  cv::Mat colour;
  cv::cvtColor(scene.render(1), colour, cv::COLOR_GRAY2BGR);
  // One frame is enough, as detection runs on the first one. The left vehicle spans x 200 to 420,
  // wholly outside the zone, and the right one starts at 800.
  detector->processFrame(wrap(colour, 1), {});
  const std::vector<VehicleTrack> current = detector->getCurrentTracks();
  ASSERT_EQ(current.size(), 1u);
  EXPECT_GE(current[0].vehicles().back().rect().x, 640);
  // A snapshot changes nothing.
  EXPECT_EQ(detector->getCurrentTracks().size(), 1u);
  // Finalizing hands over the live track and leaves none behind, so a second call has nothing to
  // report.
  EXPECT_EQ(detector->finalizeAllTracks().size(), 1u);
  EXPECT_TRUE(detector->getCurrentTracks().empty());
  EXPECT_TRUE(detector->finalizeAllTracks().empty());
}

TEST(CarTracking, ZonesLeaveTheCallersGreyFrameUntouched) {
  auto engine = vehicles_test::blobDetectorEngine();
  const std::vector<std::vector<cv::Point>> zones = {{{640, 0}, {1279, 0}, {1279, 719}, {640, 719}}};
  CarTracking tracking(zones, engine, 5);
  Scene scene(cv::Size(1280, 720),
              {{101, 1, {200, 200}, {0, 0}, {220, 160}}, {102, 1, {800, 200}, {0, 0}, {220, 160}}});
  const cv::Mat original = scene.render(1);
  // The clone has pixels of its own. Copying the Mat header would share them with the original,
  // and the norm below would be 0 whatever processFrame wrote.
  const cv::Mat image = original.clone();
  tracking.processFrame(wrap(image, 1), {});
  EXPECT_EQ(cv::norm(image, original, cv::NORM_INF), 0.0);
  const std::vector<VehicleTrack> current = tracking.getCurrentTracks();
  ASSERT_EQ(current.size(), 1u);
  EXPECT_GE(current[0].vehicles().back().rect().x, 640);
}

TEST(CarTracking, PaddedBgrFramesAreReadByTheirRowStep) {
  auto engine = vehicles_test::blobDetectorEngine();
  CarTracking tracking({}, engine, 5);
  Scene scene(cv::Size(1280, 720), {{101, 1, {500, 300}, {0, 0}, {220, 160}}});
  // A row takes 1312 x 3 = 3936 bytes, of which the view uses 3840. A reader that took the rows as
  // packed would slip by 96 more bytes on each row and lose the vehicle's shape.
  cv::Mat padded(720, 1280 + 32, CV_8UC3, cv::Scalar(0, 0, 255));
  cv::Mat view = padded(cv::Rect(0, 0, 1280, 720));
  // The view already has the output's size and type, so cvtColor writes into the padded image. A
  // newly allocated output would have no padding to test.
  cv::cvtColor(scene.render(1), view, cv::COLOR_GRAY2BGR);
  tracking.processFrame(wrap(view, 1), {});
  const std::vector<VehicleTrack> current = tracking.getCurrentTracks();
  ASSERT_EQ(current.size(), 1u);
  const ZNRect r = current[0].vehicles().back().rect();
  EXPECT_GT(iou(cv::Rect(r.x, r.y, r.width, r.height), scene.box(0, 1)), 0.9f);
}

// A colour frame in device memory is made grey on the engine's device; only the grey image comes to the
// host. A frame that device 0 holds reaches an engine on device 1 as a copy made there.
TEST(CarTracking, DeviceFramesTurnGreyOnTheEnginesDevice) {
  struct Case {
    FrameColor colour;
    int conversion;  // from the scene's grey rendering; -1 for none
    int channels;
    int engineDevice;
    // Names recorded for the kernel launches. A frame that is grey already needs no conversion, so
    // its list is empty.
    std::vector<std::string> launches;
  };
  const std::vector<std::string> grey = {"grey"};
  const Case cases[] = {{FrameColor::BGR, cv::COLOR_GRAY2BGR, 3, 0, grey},
                        {FrameColor::BGRA, cv::COLOR_GRAY2BGRA, 4, 0, grey},
                        {FrameColor::BGR, cv::COLOR_GRAY2BGR, 3, 1, grey},
                        {FrameColor::GRAY, -1, 1, 1, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, engine on device " + std::to_string(c.engineDevice));
    auto engine = vehicles_test::blobDetectorEngine();
    engine->device = c.engineDevice;
    Scene scene(cv::Size(1280, 720), {{101, 1, {500, 300}, {0, 0}, {220, 160}}});
    cv::Mat image = scene.render(1);
    if (c.conversion >= 0) cv::cvtColor(image, image, c.conversion);
    void* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, image.total() * image.elemSize()), cudaSuccess);
    // The image is copied as one block without row padding, which is why the Frame below gets a
    // step of 1280 times the channel count.
    ASSERT_EQ(cudaMemcpy(device, image.data, image.total() * image.elemSize(), cudaMemcpyHostToDevice), cudaSuccess);
    std::vector<std::string> launches;
    {
      // The inner scope ends the CarTracking before the device buffer it was given is freed.
      CarTracking tracking({}, engine, 5);
      cuda_emu::setLaunchObserver([&](const std::string& name, dim3 grid, dim3) {
        // The conversion is recorded as "grey" only with a grid of 40 by 90. Another kernel or
        // grid keeps its full name, which then shows in the failed comparison.
        launches.push_back(name.find("kern_to_gray") != std::string::npos && grid.x == 40 && grid.y == 90 ? "grey"
                                                                                                          : name);
      });
      tracking.processFrame(
          Frame(device, 1280, 720, static_cast<std::uint64_t>(1280 * c.channels), FrameDevice::GPU, c.colour, 1), {});
      // The observer refers to the list of launches, which lives for one case only, so it is
      // removed before that list goes out of scope.
      cuda_emu::setLaunchObserver(nullptr);
      EXPECT_EQ(launches, c.launches);
      const std::vector<VehicleTrack> current = tracking.getCurrentTracks();
      ASSERT_EQ(current.size(), 1u);
      const ZNRect r = current[0].vehicles().back().rect();
      EXPECT_GT(iou(cv::Rect(r.x, r.y, r.width, r.height), scene.box(0, 1)), 0.9f);
      // With -1 as the start value, a failed cudaGetDevice cannot pass for device 0.
      int callerDevice = -1;
      cudaGetDevice(&callerDevice);
      EXPECT_EQ(callerDevice, 0) << "the caller's device comes back";
    }
    EXPECT_EQ(cudaFree(device), cudaSuccess);
  }
}

TEST(CarTracking, UnsupportedFramesAreRefusedBeforeAnyChange) {
  auto engine = vehicles_test::blobDetectorEngine();
  CarTracking tracking({}, engine, 5);
  std::uint8_t pixels[16] = {};
  EXPECT_THROW(tracking.processFrame(Frame(pixels, 4, 4, 4, FrameDevice::HUAWEI, FrameColor::YUV420, 1), {}),
               std::runtime_error);
  // Sixteen bytes hold a 4 x 4 grey image, but BGRA would need 64, so the refusal has to come
  // before the pixels are read.
  EXPECT_THROW(tracking.processFrame(Frame(pixels, 4, 4, 4, FrameDevice::CPU, FrameColor::BGRA, 1), {}),
               std::runtime_error);
  EXPECT_THROW(tracking.processFrame(Frame(pixels, 0, 4, 4, FrameDevice::CPU, FrameColor::GRAY, 1), {}),
               std::runtime_error);
  auto& backend = static_cast<BlobDetectorBackend&>(*engine->carDetectorNet.backend);
  EXPECT_EQ(backend.forwards, 0);
}

TEST(CarTracking, AnEngineWithoutTheCarDetectorIsRefused) {
  // The plate engine's car detector container holds no network to run on the first frame.
  auto plates = std::make_shared<NNList>(1, std::vector<PlateCountry>(), "", "", false, 0, NNPreferredBackend::OPENCV);
  EXPECT_THROW(CarTracking({}, plates, 5), std::runtime_error);
  EXPECT_THROW(CarTracking({}, nullptr, 5), std::runtime_error);
}

TEST(CarTracking, ADetectionPeriodBelowOneIsRefused) {
  auto engine = vehicles_test::blobDetectorEngine();
  EXPECT_THROW(CarTracking({}, engine, 0), std::runtime_error);
  EXPECT_THROW(CarTracking({}, engine, -5), std::runtime_error);
  // A period of 1 detects on every frame.
  CarTracking tracking({}, engine, 1);
  const cv::Mat image(720, 1280, CV_8UC1, cv::Scalar(40));
  for (int frame = 1; frame <= 3; ++frame) tracking.processFrame(wrap(image, frame), {});
  EXPECT_EQ(static_cast<BlobDetectorBackend&>(*engine->carDetectorNet.backend).forwards, 3);
}

// The cases pin two rules. At least 90 % of the plate's area must lie in the vehicle box: with the
// vehicle at x = 11, 89 x 20 of 100 x 20 is inside, which fails. In a box three plate heights
// tall, the plate's centre must also be strictly below the box's centre: for a box 60 high, a
// plate 20 high at y = 20 has its centre at 30 and fails, while y = 21 passes. The first row, a
// box only two plate heights tall, shows the second rule not being applied.
TEST(CarTracking, PlateInsideVehicle) {
  struct Case {
    cv::Rect vehicle;
    cv::Rect plate;
    bool inside;
  };
  const Case cases[] = {
      {{0, 0, 100, 40}, {0, 0, 10, 20}, true},     // wholly inside, box under three plate heights
      {{0, 0, 100, 40}, {-1, 0, 10, 20}, true},    // 90 % inside
      {{0, 0, 100, 40}, {-2, 0, 100, 20}, true},   // 98 %
      {{10, 0, 100, 40}, {0, 0, 100, 20}, true},   // exactly 90 %
      {{11, 0, 100, 40}, {0, 0, 100, 20}, false},  // 89 %
      {{0, 0, 100, 60}, {0, 10, 10, 20}, false},   // three plate heights: centre 20 above 30
      {{0, 0, 100, 60}, {0, 20, 10, 20}, false},   // centre at the box centre
      {{0, 0, 100, 60}, {0, 21, 10, 20}, true},    // centre below
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CarTracking::isPlateInsideVehicle(c.vehicle, c.plate), c.inside) << c.vehicle << " " << c.plate;
  }
}

TEST(CarTracking, FramesOfAnotherSizeAreRefused) {
  auto engine = vehicles_test::blobDetectorEngine();
  CarTracking tracking({}, engine, 5);
  const cv::Mat first(720, 1280, CV_8UC1, cv::Scalar(40));
  const cv::Mat other(480, 640, CV_8UC1, cv::Scalar(40));
  tracking.processFrame(wrap(first, 1), {});
  EXPECT_THROW(tracking.processFrame(wrap(other, 2), {}), std::runtime_error);
  // An exception here would fail the test: the refused frame must leave the first size in force.
  tracking.processFrame(wrap(first, 3), {});
}

TEST(CarTracking, LabelRemovalCostKeepsEndsAndUnsharedFrames) {
  auto engine = vehicles_test::blobDetectorEngine();
  CarTracking tracking({}, engine, 5);
  EXPECT_EQ(tracking.labelRemovalCost(1, {}), 0.0f);  // no live track
  Scene scene(cv::Size(1280, 720), {{101, 1, {500, 100}, {0, 5}, {220, 160}}});
  // Detection runs on frames 1, 6 and 11, so the last measurement, on 12, comes from following the
  // vehicle and not from a detection.
  for (int frame = 1; frame <= 12; ++frame) tracking.processFrame(wrap(scene.render(frame), frame), {});
  EXPECT_EQ(tracking.labelRemovalCost(1, {}), 1000000.0f);   // first measurement
  EXPECT_EQ(tracking.labelRemovalCost(12, {}), 1000000.0f);  // last measurement
  EXPECT_EQ(tracking.labelRemovalCost(99, {}), 0.0f);        // never measured
  EXPECT_EQ(tracking.labelRemovalCost(6, {}), 1000000.0f);   // nothing else removed
  // About 5 pixels a frame, weighted by 1.8 for one other removal and 1.05 for its output box.
  EXPECT_NEAR(tracking.labelRemovalCost(6, {5}), 5.0f * 1.8f * 1.05f, 4.0f);
}

TEST(CarTracking, HistoryOfAParkedVehicleStaysWithinItsBudget) {
  auto engine = vehicles_test::blobDetectorEngine();
  CarTracking tracking({}, engine, 1);
  Scene scene(cv::Size(1280, 720), {{101, 1, {500, 300}, {0, 0}, {220, 160}}});
  const cv::Mat image = scene.render(1);
  // The same image each time keeps the vehicle still, and a period of 1 runs the detector on every
  // frame.
  for (int frame = 1; frame <= 700; ++frame) tracking.processFrame(wrap(image, frame), {});
  const std::vector<VehicleTrack> current = tracking.getCurrentTracks();
  ASSERT_EQ(current.size(), 1u);
  const std::vector<Vehicle>& boxes = current[0].vehicles();
  EXPECT_EQ(boxes.size(), 500u);  // 700 kept without pruning
  // The ends are never pruned.
  EXPECT_EQ(boxes.front().frameLabel(), 1u);
  EXPECT_EQ(boxes.back().frameLabel(), 700u);
}
