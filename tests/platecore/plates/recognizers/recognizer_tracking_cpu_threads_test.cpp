/*
 * Checks the asynchronous side of the recognizer: start, stop, the bounded queue, finalizing and
 * failures inside a worker. The caller's thread hands frames to processFrameAsync, workers detect
 * and read them, and finished tracks come back from later calls or from finalizeAllTracks, which
 * waits for frames in flight. Closing detectionGate holds a frame in the detection stage, which
 * makes queue states repeatable; it has to be opened again before anything waits for the workers
 * to finish. The frame images are mostly kept in vectors that outlive the calls.
 */
#include "plates/recognizer_tracking_cpu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "recognizer_test_support.h"
#include "support/eventually.h"

using namespace ZorvanNumbers;
using namespace recognizer_test;
using namespace std::chrono_literals;
using support::eventually;

namespace {

// One log entry made of two sentences; the line break and the space after it are part of the
// expected text.
const std::string kAutoStart =
    "Before calling processFrameAsync you should call method detector->start().\n Starting detector in async mode";

// Turns whole results into text, so two runs can be compared in one expectation and a mismatch
// prints readably.
std::vector<std::string> describeAll(const std::vector<TrackResult>& results) {
  std::vector<std::string> out;
  out.reserve(results.size());
  for (const TrackResult& r : results) out.push_back(describe(r));
  return out;
}

}  // namespace

TEST(RecognizerTrackingCPUThreads, AsynchronousFramesGiveTheSameTracksAsSynchronousOnes) {
  std::vector<cv::Mat> frames = scene();

  ScriptedRecognizer sync;
  std::vector<TrackResult> syncResults;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    for (const TrackResult& r : sync.processFrame(wrap(frames[i], 1000 + i))) syncResults.push_back(r);
  }
  for (const TrackResult& r : sync.finalizeAllTracks()) syncResults.push_back(r);

  ScriptedRecognizer async;
  async.start();
  std::vector<TrackResult> asyncResults;
  // An output argument: the call overwrites it with the label of the last frame the workers have
  // finished.
  std::uint64_t label = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // A finished track may surface several calls after the frame that closed it, so the results
    // are gathered in one list and compared without the frame number.
    for (const TrackResult& r : async.processFrameAsync(wrap(frames[i], 1000 + i), label)) asyncResults.push_back(r);
  }
  for (const TrackResult& r : async.finalizeAllTracks()) asyncResults.push_back(r);
  EXPECT_EQ(async.lastProcessedLabel(), 1046u);
  async.processFrameAsync(wrap(frames[0], 2000), label);
  // The workers may or may not have finished the frame labelled 2000 by the time the call returns,
  // so both 1046 and 2000 are valid here.
  EXPECT_GE(label, 1046u);

  ASSERT_EQ(syncResults.size(), 3u);
  EXPECT_EQ(describeAll(asyncResults), describeAll(syncResults));
}

TEST(RecognizerTrackingCPUThreads, FirstAsynchronousFrameStartsTheRecognizerWithAMessage) {
  ScopedSink logs;
  ScriptedRecognizer recognizer;
  // Closed before the first frame, so no frame can be finished when the call returns and the label
  // is certain to be 0.
  recognizer.detectionGate.close();
  cv::Mat frame = plateFrame(0);
  // A value the call cannot leave in place unnoticed: the 0 below shows that the argument was
  // written even though no frame was finished.
  std::uint64_t label = 77;
  EXPECT_TRUE(recognizer.processFrameAsync(wrap(frame, 5), label).empty());
  EXPECT_EQ(label, 0u);
  EXPECT_TRUE(recognizer.isRunning());
  // Guards the constant itself, so an edit to the long literal is noticed apart from a change in
  // the logged message.
  ASSERT_EQ(kAutoStart.size(), 107u);
  EXPECT_THAT(logs.sink.snapshot(), ::testing::ElementsAre(std::make_pair(0, kAutoStart)));
  recognizer.detectionGate.open();
  ASSERT_TRUE(eventually([&] { return recognizer.lastProcessedLabel() == 5u; }));
  recognizer.processFrameAsync(wrap(frame, 6), label);
  EXPECT_EQ(logs.sink.snapshot().size(), 1u);  // running: no second message
}

TEST(RecognizerTrackingCPUThreads, CallerBlocksWhileFourFramesWaitForDetection) {
  ScriptedRecognizer recognizer;
  recognizer.start();
  recognizer.detectionGate.close();
  std::vector<cv::Mat> frames;
  frames.reserve(6);
  for (int i = 0; i < 6; ++i) frames.push_back(plateFrame(i));
  std::atomic<int> returned{0};
  // The frames are sent from a second thread because the sixth call blocks, and the test thread
  // has to stay free to open the gate.
  std::thread client([&] {
    std::uint64_t label = 0;
    for (int i = 0; i < 6; ++i) {
      recognizer.processFrameAsync(wrap(frames[static_cast<std::size_t>(i)], static_cast<std::uint64_t>(i)), label);
      ++returned;
    }
  });
  ASSERT_TRUE(recognizer.detectionGate.waitForVisitor());
  // Frame 0 is being detected, frames 1 to 4 fill the queue, frame 5 waits.
  ASSERT_TRUE(eventually([&] { return returned.load() == 5; }));
  // Reaching 5 does not yet prove blocking, as the sixth call could be about to return. The pause
  // gives it time to do so if the queue were not full.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(returned.load(), 5);
  // Must come before join(): the client can finish only once detection takes a frame and frees a
  // place in the queue.
  recognizer.detectionGate.open();
  client.join();
  const std::vector<TrackResult> results = recognizer.finalizeAllTracks();
  ASSERT_EQ(results.size(), 1u);
  // The track holds five plates for six frames sent; the tests below that finalize after sending
  // plateFrame(0) onwards also end one short.
  EXPECT_EQ(results[0].plates().size(), 5u);
  EXPECT_EQ(recognizer.framesInFlight(), 0);
}

TEST(RecognizerTrackingCPUThreads, StopDropsWaitingFramesAndReleasesABlockedCaller) {
  ScriptedRecognizer recognizer;
  recognizer.start();
  recognizer.detectionGate.close();
  std::vector<cv::Mat> frames;
  frames.reserve(6);
  for (int i = 0; i < 6; ++i) frames.push_back(plateFrame(i));
  std::atomic<int> returned{0};
  std::thread client([&] {
    std::uint64_t label = 0;
    for (int i = 0; i < 6; ++i) {
      recognizer.processFrameAsync(wrap(frames[static_cast<std::size_t>(i)], static_cast<std::uint64_t>(i)), label);
      ++returned;
    }
  });
  ASSERT_TRUE(eventually([&] { return returned.load() == 5; }));
  // Runs on its own thread because stop() cannot complete while the detection stage is held. The
  // test thread then sees the sixth call return with the gate still closed, so it was the stop and
  // not a free place in the queue that released it.
  auto stopping = std::async(std::launch::async, [&] { recognizer.stop(); });
  // The blocked caller is released by the stop; the detection stage still holds frame 0.
  ASSERT_TRUE(eventually([&] { return returned.load() == 6; }));
  recognizer.detectionGate.open();
  stopping.get();
  client.join();
  EXPECT_FALSE(recognizer.isRunning());
  EXPECT_EQ(recognizer.framesInFlight(), 0);
  // Label 0 belongs to the first frame and is also the value before any frame is finished, so this
  // rules out frames 1 to 5; the empty track lists below cover the rest.
  EXPECT_EQ(recognizer.lastProcessedLabel(), 0u);
  EXPECT_TRUE(recognizer.getUnfinalizedTracks().empty());
  EXPECT_TRUE(recognizer.finalizeAllTracks().empty());

  // A new start has fresh queues.
  recognizer.start();
  std::uint64_t label = 0;
  for (int i = 0; i < 3; ++i) {
    // This image is destroyed at the end of each pass while its frame may still be queued, so the
    // call must have finished with the caller's pixels when it returns.
    cv::Mat next = plateFrame(6 + i);
    recognizer.processFrameAsync(wrap(next, 10 + static_cast<std::uint64_t>(i)), label);
  }
  const std::vector<TrackResult> results = recognizer.finalizeAllTracks();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].plates().size(), 3u);
  // The track begins with label 10, so nothing from before the stop leaked into it.
  EXPECT_EQ(results[0].plates().front().frameLabel(), 10u);
}

TEST(RecognizerTrackingCPUThreads, TracksSurviveAStopAndAStart) {
  ScriptedRecognizer recognizer;
  std::uint64_t label = 0;
  std::vector<cv::Mat> frames;
  frames.reserve(6);
  for (int i = 0; i < 6; ++i) frames.push_back(plateFrame(i));
  recognizer.start();
  recognizer.start();  // running: nothing happens
  for (int i = 0; i < 3; ++i) recognizer.processFrameAsync(wrap(frames[static_cast<std::size_t>(i)], i + 1), label);
  // Stopping drops waiting frames, so the test waits until the third is finished; otherwise the
  // plate count would depend on timing.
  ASSERT_TRUE(eventually([&] { return recognizer.lastProcessedLabel() == 3u; }));
  recognizer.stop();
  recognizer.stop();  // stopped: nothing happens
  recognizer.start();
  for (int i = 3; i < 6; ++i) recognizer.processFrameAsync(wrap(frames[static_cast<std::size_t>(i)], i + 1), label);
  const std::vector<TrackResult> results = recognizer.finalizeAllTracks();
  // A single track for both halves means that the stop neither closed the open track nor made the
  // later plates start a new one.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].plates().size(), 5u);
}

TEST(RecognizerTrackingCPUThreads, FinalizeAllTracksWaitsForFramesInFlight) {
  ScriptedRecognizer recognizer;
  recognizer.start();
  recognizer.detectionGate.close();
  std::vector<cv::Mat> frames;
  frames.reserve(4);
  for (int i = 0; i < 4; ++i) frames.push_back(plateFrame(i));
  std::uint64_t label = 0;
  for (int i = 0; i < 4; ++i) recognizer.processFrameAsync(wrap(frames[static_cast<std::size_t>(i)], i + 1), label);
  // One frame is held or about to be held in detection and the rest wait in the queue. Four fit
  // without blocking the test thread.
  EXPECT_EQ(recognizer.framesInFlight(), 4);
  // Finalizing blocks until the frames are through, so it runs on another thread while this one
  // checks the wait and then opens the gate.
  auto finishing = std::async(std::launch::async, [&] { return recognizer.finalizeAllTracks(); });
  EXPECT_EQ(finishing.wait_for(100ms), std::future_status::timeout);
  recognizer.detectionGate.open();
  const std::vector<TrackResult> results = finishing.get();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].plates().size(), 3u);
}

TEST(RecognizerTrackingCPUThreads, AFrameThatFailsInAWorkerIsLoggedAndDropped) {
  ScopedSink logs;
  ScriptedRecognizer recognizer;
  recognizer.start();
  recognizer.throwOnLabel = 1;  // reading plate code 1 fails
  std::uint64_t label = 0;
  // Only the third image carries plate code 1. The frames around it must still end up in one
  // track, with the failed one adding no plate.
  std::vector<cv::Mat> frames{plateFrame(0), plateFrame(1), plateFrame(2, 1), plateFrame(3)};
  for (int i = 0; i < 4; ++i) recognizer.processFrameAsync(wrap(frames[static_cast<std::size_t>(i)], i + 1), label);
  const std::vector<TrackResult> results = recognizer.finalizeAllTracks();
  // A failed frame has to leave the in-flight count as well, or a later wait for the workers would
  // not end.
  EXPECT_EQ(recognizer.framesInFlight(), 0);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].plates().size(), 2u);
  EXPECT_THAT(logs.sink.snapshot(), ::testing::Contains(std::make_pair(0, std::string("reading failed"))));
}

TEST(RecognizerTrackingCPUThreads, ARefusedFrameDoesNotStayInFlight) {
  ScopedSink logs;
  ScriptedRecognizer recognizer;
  cv::Mat frame = plateFrame(0);
  Frame gpu = wrap(frame, 1);
  gpu.device = FrameDevice::GPU;
  std::uint64_t label = 0;
  EXPECT_THROW(recognizer.processFrameAsync(gpu, label), std::runtime_error);
  // The recognizer is started before the frame is checked, so a refusal leaves it running and the
  // start message comes first in the log.
  EXPECT_TRUE(recognizer.isRunning());
  EXPECT_EQ(recognizer.framesInFlight(), 0);
  EXPECT_TRUE(recognizer.finalizeAllTracks().empty());
  EXPECT_THAT(logs.sink.snapshot(),
              ::testing::ElementsAre(
                  std::make_pair(0, kAutoStart),
                  std::make_pair(0, std::string("Recognizer was expecting a CPU frame, but given a GPU frame"))));
}

TEST(RecognizerTrackingCPUThreads, QueriesRunWhileFramesFlow) {
  ScriptedRecognizer recognizer;
  recognizer.start();
  std::vector<cv::Mat> frames = scene();
  std::atomic<bool> done{false};
  // Reads the tracks without pause while the workers change them. The results are ignored; the
  // point is that the queries can overlap with processing and finalizing.
  std::thread reader([&] {
    while (!done.load()) {
      recognizer.getUnfinalizedTracks();
      recognizer.getActiveTrajectories();
      recognizer.getMovedTracks(1, 0.0f, 0.0f);
    }
  });
  std::uint64_t label = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) recognizer.processFrameAsync(wrap(frames[i], i + 1), label);
  recognizer.finalizeAllTracks();
  // Set only after finalizing, so the reader is still querying while the last tracks are closed.
  done = true;
  reader.join();
  recognizer.stop();
  EXPECT_EQ(recognizer.framesInFlight(), 0);
}
