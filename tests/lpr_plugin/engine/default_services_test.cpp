#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "fake_platecore.h"
#include "lpr_detector.h"
#include "zkt8_test/zkt8_test.h"

using namespace LprZorvan;
using Zkt8Test::FakeMediaFrame;

namespace {

// With the library's own builders and no networks the engine build fails. It is logged once, naming the
// missing file, and every frame after it answers 4 without a new build on each frame.
TEST(DefaultServices, FailedLibraryBuildIsReportedOnceAndAnsweredFour) {
  const std::string prefix = "Lpr inference engine initialization attempt has failed: ";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"CPU", "File not found: /nonexistent-plugin-dir/ZorvanSdk/ZorvanNetworks/onnx/four_points.onnx Retrying."},
  };
  for (const auto& [mode, cause] : cases) {
    SCOPED_TRACE(mode);
    Zkt8Test::FakeLogger logger(3);
    Zkt8Test::FakeEventSink sink;
    Zkt8Test::FakeTargetEnumeratorFactory factory;
    LprDetector detector(&sink, &logger, "/nonexistent-plugin-dir", &factory, DetectorMode::Live);
    ASSERT_EQ(detector.SetValue("mode", mode), ZKT8::Ok);
    std::uint64_t time = 1;
    auto deliver = [&] {
      FakeMediaFrame frame = FakeMediaFrame::Planar420(64, 48, time++);
      return detector.Receive(static_cast<ZKT8::MFF::IPlanarBuffer*>(&frame));
    };
    ASSERT_TRUE(PluginTest::Eventually([&] { return deliver() == ZKT8::ProcessingFailed; }));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(deliver(), ZKT8::ProcessingFailed);
    const auto messages = logger.Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), prefix + cause), 1) << testing::PrintToString(messages);
    EXPECT_TRUE(sink.Events().empty());
  }
}

}  // namespace
