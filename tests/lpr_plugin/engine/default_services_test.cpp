#include <gtest/gtest.h>

#include "fake_platecore.h"
#include "lpr_detector.h"
#include "zkt8_test/zkt8_test.h"

using namespace LprZorvan;
using Zkt8Test::FakeMediaFrame;

namespace {

// With the library's own builders and no networks, the engine build fails, is logged, and is tried
// again on later frames; the host's frames are still taken.
TEST(DefaultServices, FailedLibraryBuildKeepsFramesFlowing) {
  Zkt8Test::FakeLogger logger(3);
  Zkt8Test::FakeEventSink sink;
  Zkt8Test::FakeTargetEnumeratorFactory factory;
  LprDetector detector(&sink, &logger, "/nonexistent-plugin-dir", &factory, DetectorMode::Live);
  const std::string failure = "Lpr inference engine initialization attempt has failed: ";
  auto failures = [&] {
    int count = 0;
    for (const std::string& message : logger.Messages())
      if (message.compare(0, failure.size(), failure) == 0) ++count;
    return count;
  };
  std::uint64_t time = 1;
  ASSERT_TRUE(PluginTest::Eventually([&] {
    FakeMediaFrame frame = FakeMediaFrame::Planar420(64, 48, time++);
    EXPECT_EQ(detector.Receive(static_cast<ZKT8::MFF::IPlanarBuffer*>(&frame)), ZKT8::Ok);
    return failures() >= 2;
  }));
  EXPECT_TRUE(sink.Events().empty());
}

}  // namespace
