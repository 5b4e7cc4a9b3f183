/*
 * Sets "mode" on a detector and checks the result code, the logged text and the stored
 * configuration against the number of CUDA devices present. A rejected value must leave the
 * earlier choice in place, so the order of the calls matters.
 */
#include <gtest/gtest.h>

#include <cuda_runtime_api.h>

#include <memory>
#include <string>

#include "cuda_emu/device.h"
#include "lpr_detector.h"
#include "zkt8_test/zkt8_test.h"

using namespace LprZorvan;
using namespace ZKT8;

namespace {

std::string DevicesText(int count) {
  return "this machine has " + std::to_string(count) + " CUDA device" + (count == 1 ? "" : "s") + "; ignored";
}

// "mode" names a GPU by its whole number, and only one that the machine has.
TEST(GpuModeSetting, TheWholeNumberNamesADeviceOfThisMachine) {
  int count = 0;
  ASSERT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
  ASSERT_GE(count, 1);
  Zkt8Test::FakeLogger logger(3);
  Zkt8Test::FakeEventSink sink;
  Zkt8Test::FakeTargetEnumeratorFactory factory;
  LprDetector detector(&sink, &logger, "/plugin", &factory, DetectorMode::Live);

  EXPECT_EQ(detector.SetValue("mode", "GPU0"), Ok);
  EXPECT_EQ(detector.Config().Device(), DeviceKind::GPU);
  EXPECT_EQ(detector.Config().GpuIndex(), 0);
  const std::string last = "GPU" + std::to_string(count - 1);
  EXPECT_EQ(detector.SetValue("mode", last.c_str()), Ok);
  EXPECT_EQ(detector.Config().GpuIndex(), count - 1);
  // Leading zeros are accepted and do not change the number.
  EXPECT_EQ(detector.SetValue("mode", "GPU000"), Ok);
  EXPECT_EQ(detector.Config().GpuIndex(), 0);

  struct Case {
    const char* value;
    const char* named;
  };
  // The whole number counts: GPU10 must not pass as GPU1, and a value too big for 32 bits is
  // reported in full. The cases expect a machine with at most 10 devices.
  for (const Case c :
       {Case{"GPU10", "10"}, Case{"GPU20", "20"}, Case{"GPU012", "12"}, Case{"GPU99999999999", "99999999999"}}) {
    EXPECT_EQ(detector.SetValue("mode", c.value), BadValue) << c.value;
    EXPECT_TRUE(logger.HasMessage(std::string("Setting 'mode' names GPU ") + c.named + ", but " + DevicesText(count)))
        << c.value;
    EXPECT_EQ(detector.Config().GpuIndex(), 0) << c.value;
  }

  // On a machine without a device no GPU can be chosen.
  cuda_emu::ScopedDevice none(0);
  // Choosing the CPU first shows that the rejected GPU0 leaves the device unchanged.
  EXPECT_EQ(detector.SetValue("mode", "CPU"), Ok);
  EXPECT_EQ(detector.SetValue("mode", "GPU0"), BadValue);
  EXPECT_TRUE(logger.HasMessage("Setting 'mode' names GPU 0, but " + DevicesText(0)));
  EXPECT_EQ(detector.Config().Device(), DeviceKind::CPU);
}

}  // namespace
