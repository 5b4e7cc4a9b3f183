/*
 * Pins the copy, construction and destruction rules of the engine and detector interfaces, then
 * calls two fakes through shared base pointers. The static_asserts settle the type traits at
 * compile time, and the calls show that overrides are reached through the base class.
 */
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "api/detector.h"
#include "api/inference_engine.h"
#include "api/vehicle_detector.h"
#include "api/vehicle_recognizer.h"

using namespace ZorvanNumbers;

namespace {

// Minimal implementations: the interfaces' special members and type information come from the library.
class FakeEngine : public IInferenceEngine {
 public:
  void start() override { ++starts; }
  void stop() override {}
  int starts = 0;
};

// Returns empty results throughout. processFrameAsync alone has an effect: it hands the frame's
// label back through its reference argument.
class FakeDetector : public IDetector {
 public:
  std::vector<TrackResult> processFrame(const Frame&) override { return {}; }
  std::vector<TrackResult> processFrameAsync(const Frame& frame, std::uint64_t& last) override {
    last = frame.frameLabel;
    return {};
  }
  void start() override {}
  void stop() override {}
  std::vector<std::vector<ZNPoint>> getActiveTrajectories() override { return {}; }
  std::vector<UnfinalizedTrack> getUnfinalizedTracks() override { return {}; }
  std::vector<TrackResult> getMovedTracks(std::int32_t, float, float) override { return {}; }
  std::vector<TrackResult> finalizeAllTracks() override { return {}; }
  void reserved() override {}
};

}  // namespace

TEST(Interfaces, SpecialMembersFollowTheExportedContract) {
  // The fakes declare no special members, so their implicit copy operations exist just where the
  // base class and the fields allow them. That makes each fake a probe for its interface: a
  // detector can be assigned but not copy-constructed.
  static_assert(std::is_copy_constructible_v<FakeEngine>);
  static_assert(!std::is_copy_constructible_v<FakeDetector>);
  static_assert(std::is_copy_assignable_v<FakeDetector>);
  static_assert(!std::is_default_constructible_v<IInferenceEngine>);
  static_assert(std::has_virtual_destructor_v<IInferenceEngine>);
  static_assert(std::has_virtual_destructor_v<IDetector>);

  std::shared_ptr<IInferenceEngine> engine = std::make_shared<FakeEngine>();
  engine->start();
  // starts belongs to the fake, so reading it needs a working dynamic cast from the base pointer.
  EXPECT_EQ(std::dynamic_pointer_cast<FakeEngine>(engine)->starts, 1);

  std::shared_ptr<IDetector> detector = std::make_shared<FakeDetector>();
  std::uint64_t last = 0;
  // A null pixel pointer and zero sizes do no harm here because the fake reads nothing but the
  // label.
  detector->processFrameAsync(Frame(nullptr, 0, 0, 0, FrameDevice::CPU, FrameColor::GRAY, 77), last);
  EXPECT_EQ(last, 77u);
  detector->reserved();
}
