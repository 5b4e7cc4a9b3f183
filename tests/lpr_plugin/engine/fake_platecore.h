/*
 * Replaces the builders behind LprZorvan::Platecore() with fakes that record their arguments and
 * return scripted answers, so the engine runs without real networks. FakeLibrary installs them
 * when constructed and restores the defaults when destroyed; they keep a pointer to it, so it must
 * outlive every engine that builds through it. Each inference build returns a new object, while
 * the detector and the vehicle recogniser are single shared objects on which a test queues answers
 * and reads what was recorded. The helpers at the end assemble plate readings and tracks and wait
 * for results.
 */
#pragma once
// Fakes of the library objects the plug-in drives, and the builders that hand them out.

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/detector.h"
#include "api/global_logger.h"
#include "api/inference_engine.h"
#include "api/vehicle_recognizer.h"
#include "platecore_services.h"
#include "support/eventually.h"

namespace PluginTest {

using namespace ZorvanNumbers;

class FakeInferenceEngine : public IInferenceEngine {
 public:
  void start() override { ++starts; }
  void stop() override {}
  // Atomic, so that it can be read while another thread starts the engine.
  std::atomic<int> starts{0};
};

// One frame's answer of the plate recogniser.
struct RecogniserStep {
  // Returned by processFrameAsync for the frame, while the open tracks are handed out by
  // getUnfinalizedTracks afterwards.
  std::vector<TrackResult> finished;
  std::vector<UnfinalizedTrack> open;
};

class FakePlateDetector : public IDetector {
 public:
  std::vector<TrackResult> processFrame(const Frame&) override { return {}; }
  // Stores the frame and sets the label before it may throw, so a failing frame is still recorded
  // but does not use up a queued step.
  std::vector<TrackResult> processFrameAsync(const Frame& frame, std::uint64_t& lastLabel) override {
    frames.push_back(frame);
    // Counts back from the newest frame. With lag 2 the third call reports the label of the first
    // frame and the two calls before it report 0; with lag 0 each call reports its own frame.
    lastLabel = frames.size() > lag ? frames[frames.size() - 1 - lag].frameLabel : 0;
    if (throwOnFrame) throw std::runtime_error("recogniser failed");
    // The step is kept after the call so that getUnfinalizedTracks answers for the same frame.
    // Once the queue is empty an empty step takes its place, which also clears the open tracks.
    current = steps.empty() ? RecogniserStep{} : steps.front();
    if (!steps.empty()) steps.pop_front();
    return current.finished;
  }
  void start() override { ++starts; }
  void stop() override { ++stops; }
  std::vector<std::vector<ZNPoint>> getActiveTrajectories() override { return {}; }
  std::vector<UnfinalizedTrack> getUnfinalizedTracks() override { return current.open; }
  std::vector<TrackResult> getMovedTracks(std::int32_t, float, float) override { return {}; }
  // Hands the prepared tracks over once; a second call returns nothing unless the test fills
  // finalizeResult again.
  std::vector<TrackResult> finalizeAllTracks() override {
    ++finalizeCalls;
    std::vector<TrackResult> result = std::move(finalizeResult);
    finalizeResult.clear();
    return result;
  }
  void reserved() override {}

  std::deque<RecogniserStep> steps;
  RecogniserStep current;
  std::vector<TrackResult> finalizeResult;
  std::vector<Frame> frames;
  // Frames still in the pipeline: the last one finished is this many calls back (none finished yet: 0).
  std::size_t lag = 0;
  bool throwOnFrame = false;
  int starts = 0, stops = 0, finalizeCalls = 0;
};

class FakeVehicleRecognizer : public IVehicleRecognizer {
 public:
  std::vector<VehicleCandidate> recognizeBrandModelOnQuadrangle(const Frame& frame, const std::vector<ZNPoint>&, bool,
                                                                PlateCountry, bool, RussianNumberType) override {
    calls.push_back("brandModel");
    frames.push_back(frame);
    return candidates;
  }
  std::vector<VehicleCandidate> recognizeBrandModelOnRect(const Frame&, const ZNRect&) override { return {}; }
  std::string recognizeColorOnQuadrangle(const Frame&, const std::vector<ZNPoint>&, bool, PlateCountry, bool,
                                         RussianNumberType) override {
    calls.push_back("color");
    return color;
  }
  std::string recognizeColorOnRect(const Frame&, const ZNRect&) override { return color; }
  std::int32_t recognizeHeadlights(const Frame&, const std::vector<ZNPoint>&, bool, PlateCountry, bool,
                                   RussianNumberType) override {
    calls.push_back("headlights");
    return headlights;
  }

  std::vector<VehicleCandidate> candidates;
  std::string color = "White";
  std::int32_t headlights = 1;
  // One list for all three quadrangle calls, so a test can check their order as well as their
  // number. The rectangle variants leave no trace here.
  std::vector<std::string> calls;
  std::vector<Frame> frames;
};

// Installs builders that hand out the fakes; restores the library's own on destruction.
struct FakeLibrary {
  // The arguments of one call of the plate inference builder, including calls that then fail.
  struct PlateBuild {
    std::vector<PlateCountry> countries;
    std::int32_t threads;
    std::string networksDir, cacheDir;
    NNPreferredBackend backend;
    std::int32_t device;
    bool keepInMemory;
  };

  // The builders are process-wide, so there should be one FakeLibrary at a time: a second one
  // would take over the builders of the first.
  FakeLibrary() {
    auto& services = LprZorvan::Platecore();
    services.buildInferenceEngine = [this](const std::vector<PlateCountry>& countries, std::int32_t threads,
                                           const std::string& networks, const std::string& cache,
                                           NNPreferredBackend backend, std::int32_t device,
                                           bool keep) -> std::shared_ptr<IInferenceEngine> {
      // Sleeps before taking the lock, so slow builds can overlap and PlateBuilds stays readable
      // meanwhile.
      std::this_thread::sleep_for(buildDelay);
      {
        std::lock_guard<std::mutex> lock(mutex);
        // Recorded before the failure check, which is why one failed build and its retry give two
        // entries.
        plateBuilds.push_back(PlateBuild{countries, threads, networks, cache, backend, device, keep});
      }
      if (failPlateBuilds > 0) {
        // Each failure uses up one: with failPlateBuilds = 1 the first build throws and the second
        // succeeds.
        --failPlateBuilds;
        throw std::runtime_error("plate networks missing");
      }
      return std::make_shared<FakeInferenceEngine>();
    };
    services.buildVehicleRecognizerInferenceEngine = [this](std::int32_t, const std::string&, const std::string&,
                                                            NNPreferredBackend, std::int32_t,
                                                            bool) -> std::shared_ptr<IInferenceEngine> {
      // Counted before the possible throw, so failed attempts are included.
      ++vehicleBuilds;
      if (failVehicleBuilds) throw std::runtime_error("File not found: networks/onnx/brand_model_points.onnx");
      return std::make_shared<FakeInferenceEngine>();
    };
    services.buildLicensePlateDetector = [this](const std::shared_ptr<IInferenceEngine>&, std::int32_t,
                                                const RecognizerType& type,
                                                const std::vector<std::vector<ZNPoint>>& regions) {
      // Type and regions are overwritten by each build, so they describe the latest detector only.
      lastType = type;
      lastRegions = regions;
      ++detectorBuilds;
      // The same detector every time: its start and stop counts and its queued steps carry over a
      // rebuild.
      return std::static_pointer_cast<IDetector>(detector);
    };
    services.buildVehicleRecognizer = [this](const std::shared_ptr<IInferenceEngine>&) {
      ++recognizerBuilds;
      return std::static_pointer_cast<IVehicleRecognizer>(vehicle);
    };
  }
  // Also takes the library's log sink away: a bridge installed by this test forwards to a host
  // logger that the test is about to destroy.
  ~FakeLibrary() {
    ZorvanNumbers::GlobalLogger::setLogSink(nullptr);
    LprZorvan::Platecore() = LprZorvan::DefaultPlatecoreServices();
  }

  // Returns a copy made under the lock, so the caller can go through it while further builds are
  // being recorded.
  std::vector<PlateBuild> PlateBuilds() {
    std::lock_guard<std::mutex> lock(mutex);
    return plateBuilds;
  }

  std::mutex mutex;
  std::vector<PlateBuild> plateBuilds;
  std::atomic<int> vehicleBuilds{0};
  std::atomic<int> failPlateBuilds{0};
  // Unlike failPlateBuilds this does not count down: vehicle builds fail until the test clears it.
  std::atomic<bool> failVehicleBuilds{false};
  std::chrono::milliseconds buildDelay{0};
  int detectorBuilds = 0, recognizerBuilds = 0;
  // Starts with a type that the tests do not expect, so a detector that was never built cannot
  // pass for a tracking one.
  RecognizerType lastType = RecognizerType::SINGLE;
  std::vector<std::vector<ZNPoint>> lastRegions;
  std::shared_ptr<FakePlateDetector> detector = std::make_shared<FakePlateDetector>();
  std::shared_ptr<FakeVehicleRecognizer> vehicle = std::make_shared<FakeVehicleRecognizer>();
};

// A reading of a plate.
inline PlateResult Reading(std::uint64_t label, const std::string& text, ZNRect rect, float reliability) {
  return PlateResult(label, text, rect,
                     {{rect.x, rect.y},
                      {rect.x + rect.width, rect.y},
                      {rect.x + rect.width, rect.y + rect.height},
                      {rect.x, rect.y + rect.height}},
                     false, reliability, reliability);
}

// The full text is passed separately from the plates, so a test can make it differ from the text
// of the single readings.
inline UnfinalizedTrack Open(std::int32_t id, const std::vector<PlateResult>& plates, const std::string& fullText,
                             float reliability, PlateCountry country = PlateCountry(11)) {
  return UnfinalizedTrack(id, plates, fullText, reliability, reliability, country, false, RussianNumberType{0});
}

// The text of the track is that of the last plate and is used for both text arguments. The list
// must not be empty, since back() on an empty vector is undefined.
inline TrackResult Finished(std::int32_t id, std::vector<PlateResult> plates, float reliability,
                            VehicleDirection direction = VehicleDirection::UNDEFINED,
                            PlateCountry country = PlateCountry(11)) {
  const std::string text = plates.back().text();
  return TrackResult(id, plates, 0, text, text, "", reliability, reliability, direction, country, false,
                     RussianNumberType{0});
}

// Polls until the condition holds or five seconds pass.
inline bool Eventually(const std::function<bool()>& condition) {
  return support::eventually(condition, std::chrono::seconds(5));
}

}  // namespace PluginTest
