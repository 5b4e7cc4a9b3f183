#include "inference/nn_list.h"

#include "inference/blas_threads.h"
#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ZorvanNumbers {
namespace {

// The ids of the threads that ran a parallel OpenCV loop.
std::set<std::thread::id> loopThreads() {
  std::mutex mutex;
  std::set<std::thread::id> ids;
  cv::parallel_for_(cv::Range(0, 256), [&](const cv::Range& range) {
    volatile double sink = 0;
    for (int i = range.start; i < range.end; ++i)
      for (int k = 0; k < 20000; ++k) sink = sink + k;
    std::lock_guard<std::mutex> lock(mutex);
    ids.insert(std::this_thread::get_id());
  });
  return ids;
}

// Many engines in one process are made with the thread count 0: every OpenCV loop then stays on the thread
// that calls it, so detectors do not spread over OpenCV's worker pool.
TEST(NNList, ThreadCountZeroKeepsOpenCvLoopsOnTheCallingThread) {
  const NNList list(0, {}, "", "", true, 0, NNPreferredBackend::OPENCV);
  EXPECT_EQ(loopThreads(), std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(list.plateNetworksReplica(), nullptr);  // nothing loaded to copy
  EXPECT_EQ(list.plateDetectorReplica(), nullptr);
  cv::setNumThreads(-1);
}

// OpenCV's BLAS calls go to OpenBLAS where it is installed; its threads follow the engine's count.
TEST(NNList, ThreadCountZeroHoldsOpenBlasToOneThread) {
  if (blasThreads() == 0) GTEST_SKIP() << "OpenBLAS is not loaded";
  setBlasThreads(2);
  EXPECT_EQ(blasThreads(), 2);
  const NNList list(0, {}, "", "", true, 0, NNPreferredBackend::OPENCV);
  EXPECT_EQ(blasThreads(), 1);
  cv::setNumThreads(-1);
}

// Components that work on an engine's containers reach them through one checked accessor.
TEST(NNList, NetworkListOfRefusesEnginesOfAnotherKind) {
  class OtherEngine : public IInferenceEngine {
   public:
    void start() override {}
    void stop() override {}
  };
  NNList list(0, {}, "", "", false, 0, NNPreferredBackend::OPENCV);
  cv::setNumThreads(-1);
  EXPECT_EQ(&networkListOf(&list, "Recognizer"), &list);

  OtherEngine other;
  const std::string expected = "The vehicle detector needs an inference engine built by ZorvanRecognitionFactory";
  for (IInferenceEngine* engine : {static_cast<IInferenceEngine*>(&other), static_cast<IInferenceEngine*>(nullptr)}) {
    support::LogRecorder log;
    try {
      networkListOf(engine, "The vehicle detector");
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), expected);
    }
    EXPECT_EQ(log.lines, (std::vector<support::RecordingSink::Line>{{0, expected}}));
  }
}

}  // namespace
}  // namespace ZorvanNumbers
