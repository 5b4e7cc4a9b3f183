// A CPU recogniser and the GPU batch stages on one NVIDIA engine run the same back ends: the device runs
// of the batch stages (input written in the back end's buffer, forward, outputs read from its buffers)
// must not interleave with the host forwards of the CPU stages.
#include "gpu/batch_networks.h"
#include "gpu/batch_plate_detector.h"
#include "gpu/text_by_plate_type.h"

#include "batch_fixture.h"

#include "api/frame.h"
#include "api/detector.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace ZorvanNumbers {
namespace {

using Net = NetContainer<std::string>;

// Stands in front of a container's back end and records how it is entered: calls made while the
// container's forward lock is free, and calls of two threads that overlap. A device run lasts from
// getInputData to the end of its forward.
class BackendProbe : public Backend {
 public:
  explicit BackendProbe(Net& net) : Backend(net.backend->params), net_(net), inner_(net.backend) {
    loaded = inner_->loaded;
    kind = inner_->kind;
  }

  void forward(const cv::Mat& blob, std::vector<cv::Mat>& outputs) override {
    enter();
    inner_->forward(blob, outputs);
    leave();
  }
  void* getInputData() override {
    enter();
    return inner_->getInputData();
  }
  void forwardDeviceUnsafeOutput(const std::vector<std::int32_t>& dims, std::vector<cv::Mat>& outputs) override {
    noteLock();
    inner_->forwardDeviceUnsafeOutput(dims, outputs);
    leave();
  }

  const std::shared_ptr<Backend>& inner() const { return inner_; }

  std::atomic<int> calls{0};
  std::atomic<int> unlockedCalls{0};
  std::atomic<int> overlaps{0};

 private:
  void enter() {
    noteLock();
    if (active_.fetch_add(1) > 0) ++overlaps;
    // Long enough for the other thread to come in when nothing keeps it out.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void leave() { active_.fetch_sub(1); }
  void noteLock() {
    ++calls;
    // Asked from another thread: a mutex may not be tried by its owner.
    const bool locked = std::async(std::launch::async, [this] {
                          if (!net_.forwardMutex.try_lock()) return true;
                          net_.forwardMutex.unlock();
                          return false;
                        }).get();
    if (!locked) ++unlockedCalls;
  }

  Net& net_;
  std::shared_ptr<Backend> inner_;
  std::atomic<int> active_{0};
};

// Puts a probe in front of the container's back end for the life of the object.
struct Probed {
  explicit Probed(Net& container) : net(container), probe(std::make_shared<BackendProbe>(container)) {
    net.backend = probe;
  }
  ~Probed() { net.backend = probe->inner(); }
  Probed(const Probed&) = delete;
  Probed& operator=(const Probed&) = delete;

  Net& net;
  std::shared_ptr<BackendProbe> probe;
};

struct SharedEngine : BatchFixture {
  // One batch frame, sized as one the detector takes (its view, the fixture's frame, is what is read).
  std::vector<FrameInfo> detectionBatch() {
    std::vector<FrameInfo> batch(1);
    batch[0].buffer = std::make_shared<DeviceBuffer>();
    batch[0].buffer->width = 400;
    batch[0].buffer->height = 240;
    return batch;
  }

  // The GPU processor's stages over one small batch.
  void runBatchStages() {
    std::vector<std::vector<PlateBox>> boxes;
    detector.detectBatch(detectionBatch(), views, 1, boxes, list.plateDetectorNet);
    std::vector<GpuPlateItem> plates = items(3, typeId("ru_1line"));
    {
      std::lock_guard<std::mutex> lock(list.fourPointsNet.mutex);  // as the processor holds it
      corners.process(views, 1, plates, list.fourPointsNet);
    }
    types.process(views, 1, plates, list.plateTypeNet);
    plates = items(3, typeId("ru_1line"));
    gpu::recognizeTextByPlateType(text, views, 1, plates, list.ocrNets);
  }

  // A host forward of one image, as the CPU stages make them.
  static void hostForward(Net& net) {
    const int dims[] = {1, 1, net.params.height, net.params.width};
    const cv::Mat blob(4, dims, CV_32F, cv::Scalar(0.5));
    std::vector<cv::Mat> outputs;
    net.forward(blob, outputs);
  }

  Net& ocrNet() { return *list.ocrNets.at(static_cast<std::size_t>(typeId("ru_1line"))); }

  BatchPlateDetector detector;
  gpu::Batch4Points corners;
  gpu::BatchTypeNet types{{PlateCountry::RU}};
  gpu::SplitNet text;
};

// Every call of the batch stages into a plate network's back end is made under its forward lock.
TEST_F(SharedEngine, BatchStagesHoldTheForwardLockOfEveryNetworkTheyRun) {
  Probed detectorNet(list.plateDetectorNet);
  Probed cornerNet(list.fourPointsNet);
  Probed typeNet(list.plateTypeNet);
  Probed textNet(ocrNet());
  runBatchStages();
  for (const Probed* probed : {&detectorNet, &cornerNet, &typeNet, &textNet}) {
    EXPECT_GT(probed->probe->calls.load(), 0) << probed->net.params.name;
    EXPECT_EQ(probed->probe->unlockedCalls.load(), 0) << probed->net.params.name;
  }
}

// The batch stages on one thread and host forwards of the same networks on another never overlap.
TEST_F(SharedEngine, BatchStagesAndHostForwardsOfOneEngineTakeTurns) {
  Probed detectorNet(list.plateDetectorNet);
  Probed cornerNet(list.fourPointsNet);
  Probed typeNet(list.plateTypeNet);
  Probed textNet(ocrNet());
  std::thread gpuSide([this] {
    for (int i = 0; i < 6; ++i) runBatchStages();
  });
  for (int i = 0; i < 6; ++i) {
    for (Net* net : {&list.plateDetectorNet, &list.plateTypeNet, &ocrNet()}) hostForward(*net);
    std::lock_guard<std::mutex> lock(list.fourPointsNet.mutex);  // as the CPU corner stage holds it
    hostForward(list.fourPointsNet);
  }
  gpuSide.join();
  for (const Probed* probed : {&detectorNet, &cornerNet, &typeNet, &textNet})
    EXPECT_EQ(probed->probe->overlaps.load(), 0) << probed->net.params.name;
}

// A CPU and a GPU tracking recogniser built on one NVIDIA engine read frames side by side: the plate
// detector they share is entered by one of them at a time, and both handle every frame they were given.
TEST(SharedEngineRecognizers, CpuAndGpuRecognizersOfOneEngineTakeTurnsOnItsDetector) {
  const std::shared_ptr<IInferenceEngine> engine = ZorvanRecognitionFactory::buildInferenceEngine(
      {PlateCountry::RU}, 1, kit::networksDir(), "", NNPreferredBackend::NVIDIA, 0, false);
  auto& nets = static_cast<NNList&>(*engine);
  Probed detectorNet(nets.plateDetectorNet);
  engine->start();
  {
    const auto cpu = ZorvanRecognitionFactory::buildLicensePlateDetector(engine, 0, RecognizerType::TRACKING_CPU, {});
    const auto gpu = ZorvanRecognitionFactory::buildLicensePlateDetector(engine, 0, RecognizerType::TRACKING_GPU, {});
    ASSERT_TRUE(cpu && gpu);
    cpu->start();
    // Noise frames: every frame moves everywhere, so the CPU recogniser runs its detector on each.
    const auto feed = [](IDetector& recognizer, int seed) {
      cv::Mat image(240, 320, CV_8UC1);
      cv::RNG rng(static_cast<std::uint64_t>(seed));
      std::uint64_t last = 0;
      for (std::uint64_t label = 1; label <= 12; ++label) {
        rng.fill(image, cv::RNG::UNIFORM, 0, 256);
        recognizer.processFrameAsync(
            Frame(image.data, image.cols, image.rows, image.step[0], FrameDevice::CPU, FrameColor::GRAY, label), last);
      }
      recognizer.finalizeAllTracks();
    };
    std::thread gpuSide([&] { feed(*gpu, 2); });
    feed(*cpu, 1);
    gpuSide.join();
    cpu->stop();
    gpu->stop();
  }
  engine->stop();
  EXPECT_GT(detectorNet.probe->calls.load(), 12);
  EXPECT_EQ(detectorNet.probe->overlaps.load(), 0);
}

}  // namespace
}  // namespace ZorvanNumbers
