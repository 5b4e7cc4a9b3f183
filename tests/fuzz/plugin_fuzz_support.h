#pragma once
// A detector of the plug-in over the fake library, with the host's fakes around it, for the plug-in's
// fuzz targets.

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "fake_platecore.h"
#include "lpr_detector.h"
#include "zkt8_test/zkt8_test.h"

namespace Fuzz {

struct PluginDetector {
  explicit PluginDetector(LprZorvan::DetectorMode mode)
      : detector(std::make_unique<LprZorvan::LprDetector>(&sink, &logger, "/plugin", &factory, mode)) {}

  // Delivers small frames, 200 ms apart, until the engine processed one (the build runs on a worker
  // thread) or 50 frames were tried.
  void WarmUp(std::uint64_t& time) {
    for (int i = 0; i < 50 && lib.detector->frames.empty(); ++i) {
      time += 200;
      Zkt8Test::FakeMediaFrame frame = Zkt8Test::FakeMediaFrame::Planar420(32, 24, time);
      detector->Receive(frame.AsMediaFrame());
      if (lib.detector->frames.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  PluginTest::FakeLibrary lib;
  Zkt8Test::FakeLogger logger{0};
  Zkt8Test::FakeEventSink sink;
  Zkt8Test::FakeTargetEnumeratorFactory factory;
  std::unique_ptr<LprZorvan::LprDetector> detector;
};

}  // namespace Fuzz
