/*
 * Checks which recognizer class the factory builds for a RecognizerType, and how it answers types
 * it cannot build. The tests also count the references to the engine: a recognizer shares
 * ownership of it while alive and must give it back when destroyed. Failure takes two forms, an
 * exception for the GPU and Huawei types and a null pointer for values outside the enumeration.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "api/recognition_factory.h"
#include "plates/recognizer_single.h"
#include "plates/recognizer_single_fast.h"
#include "plates/recognizer_tracking_cpu.h"
#include "recognizer_test_support.h"

using namespace ZorvanNumbers;
using recognizer_test::emptyEngine;

namespace {

// One region, a triangle with three corners.
const std::vector<std::vector<ZNPoint>> kRegions{{{0, 0}, {100, 0}, {100, 50}}};

std::shared_ptr<IDetector> build(const std::shared_ptr<IInferenceEngine>& engine, RecognizerType type) {
  return ZorvanRecognitionFactory::buildLicensePlateDetector(engine, 7, type, kRegions);
}

}  // namespace

TEST(BuildLicensePlateDetector, BuildsTheRecognizerOfEachCpuType) {
  auto engine = emptyEngine();
  auto single = build(engine, RecognizerType::SINGLE);
  EXPECT_NE(dynamic_cast<RecognizerSingle*>(single.get()), nullptr);
  auto fast = build(engine, RecognizerType::SINGLE_FAST);
  EXPECT_NE(dynamic_cast<RecognizerSingleFast*>(fast.get()), nullptr);
  auto tracking = build(engine, RecognizerType::TRACKING_CPU);
  auto* cpu = dynamic_cast<RecognizerTrackingCPU*>(tracking.get());
  ASSERT_NE(cpu, nullptr);
  // Building the tracking recognizer does not start it.
  EXPECT_FALSE(cpu->isRunning());
  // Four owners: the local handle and the three recognizers. The return to 1 below shows that none
  // of them leaks the engine or holds it in a cycle.
  EXPECT_EQ(engine.use_count(), 4);
  single.reset();
  fast.reset();
  tracking.reset();
  EXPECT_EQ(engine.use_count(), 1);
}

TEST(BuildLicensePlateDetector, RefusesTypesItDoesNotBuild) {
  auto engine = emptyEngine();
  for (RecognizerType type : {RecognizerType::TRACKING_GPU, RecognizerType::TRACKING_HUAWEI}) {
    recognizer_test::ScopedSink logs;
    try {
      build(engine, type);
      ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), type == RecognizerType::TRACKING_GPU ? "TRACKING_GPU not supported in this build"
                                                                   : "TRACKING_HUAWEI not supported in this build");
    }
    // The refusal travels in the exception alone; nothing is written to the log.
    EXPECT_TRUE(logs.sink.snapshot().empty());
  }
  // A number that names no type gives null without throwing, so callers have to check the result
  // as well.
  EXPECT_EQ(build(engine, static_cast<RecognizerType>(5)), nullptr);
  EXPECT_EQ(build(engine, static_cast<RecognizerType>(-1)), nullptr);
  // Refused builds keep no reference to the engine.
  EXPECT_EQ(engine.use_count(), 1);
}

TEST(BuildLicensePlateDetector, AnEngineFromElsewhereIsRefused) {
  // TRACKING_CPU is a type the factory does build, so the exception comes from the null engine.
  EXPECT_THROW(build(nullptr, RecognizerType::TRACKING_CPU), std::runtime_error);
}
