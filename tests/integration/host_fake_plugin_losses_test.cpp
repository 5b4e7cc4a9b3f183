// The host program against the scripted stand-in plug-in, where frames or events could be lost: frames skipped
// while the detector builds its engine, frames that cannot be decoded, events that cannot be written, standard
// descriptors closed at the start, a detector that does not end, and stop signals. Whatever is lost is said in
// the run's closing line and in the exit code.

#include <gtest/gtest.h>
#include <json/writer.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host_process.h"
#include "synthetic_clip.h"

namespace HostIntegration {
namespace {

// 2022-10-04 12:34:56 UTC.
constexpr uint64_t kStart = 1664886896000ULL;

// Fixture for runs that lose frames or events. The suite writes one short clip once and the tests
// share it through static pointers; a test that needs another video writes its own into the same
// directory. A test starts the host through Run, RunHost or HostProcess, then compares three
// accounts of the run: the exit code, the closing line, and the events that were really written.
class HostLosses : public ::testing::Test {
 protected:
  // The paths are set before the assertion, so the teardown can use directory_ even when the clip
  // could not be written. The clip has 12 frames at 10 frames per second, so frame n is due n *
  // 100 ms after kStart.
  static void SetUpTestSuite() {
    directory_ = new std::string(TestDirectory() + "/losses");
    std::filesystem::create_directories(*directory_);
    clip_ = new std::string(*directory_ + "/clip.avi");
    ASSERT_TRUE(WriteClip(*clip_, {160, 120, 10.0, 12}));
  }

  static void TearDownTestSuite() {
    // The overload with an error code does not throw for a file system error, so a failed removal
    // does not fail the suite.
    std::error_code ignored;
    std::filesystem::remove_all(*directory_, ignored);
  }

  // The video path must stay at index 5: several tests put another video there with arguments[5].
  // The extra options are appended, so they do not move it.
  static std::vector<std::string> Arguments(const std::string& detector, std::vector<std::string> extra) {
    std::vector<std::string> arguments = {"--plugin", ZORVAN_FAKE_PLUGIN, "--detector",          detector, "--video",
                                          *clip_,     "--start-time",     std::to_string(kStart)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }

  static HostRun Run(std::vector<std::string> extra, const HostSetup& setup = {}) {
    return RunHost(Arguments("LprDetector_Zorvan", std::move(extra)), *directory_, setup);
  }

  // The run's closing line, or "".
  static std::string ClosingLine(const HostRun& run) {
    // The last match is taken, and the text starts at "host:". The level in front, such as
    // "[warning]", is therefore cut off, and tests of the level search run.log instead.
    const size_t found = run.log.rfind("host: detector ");
    // When the line has no newline at its end, find gives npos and the length becomes huge; substr
    // then stops at the end of the log.
    return found == std::string::npos ? "" : run.log.substr(found, run.log.find('\n', found) - found);
  }

  // The video frames the stand-in saw, by their "fakeFrame" events (the host's blank frames have frame -1).
  static std::vector<int> VideoFramesSeen(const HostRun& run) {
    std::vector<int> frames;
    for (const Json::Value& event : run.Named("fakeFrame")) {
      if (event["frame"].asInt() >= 0) {
        // Holds only for clips of 10 frames per second: frame 3 must carry kStart + 300. EXPECT is
        // used because ASSERT cannot return from a function that has a result.
        EXPECT_EQ(event["time"].asUInt64(), kStart + 100 * event["frame"].asUInt64()) << event;
        frames.push_back(event["frame"].asInt());
      }
    }
    return frames;
  }

  static std::string* directory_;
  static std::string* clip_;
};

std::string* HostLosses::directory_ = nullptr;
std::string* HostLosses::clip_ = nullptr;

// Gives 0 to count - 1, the frames of a run without loss. The count must not be negative, since
// the cast would turn it into a huge size.
std::vector<int> Range(int count) {
  std::vector<int> range(static_cast<size_t>(count));
  std::iota(range.begin(), range.end(), 0);
  return range;
}

// Without --frame-rate the host can hold the file back until the engine is there. The build takes
// 300 ms, during which one frame is skipped and later delivered again.
TEST_F(HostLosses, ReadingAFileWaitsForTheEngineAndDeliversTheSkippedFrameAgain) {
  const std::vector<std::string> building = {"--set", "fakeBuildMilliseconds:int=300", "--set",
                                             "fakeFrameEvents:bool=true"};
  const HostRun live = Run(building);
  ASSERT_EQ(live.exitCode, 0) << live.log;
  // Comparing the whole list also checks the order, and that the skipped frame appears once
  // although it was delivered twice.
  EXPECT_EQ(VideoFramesSeen(live), Range(12)) << live.log;
  EXPECT_NE(ClosingLine(live).find("1 skipped while its engine was built, 1 of them delivered again"),
            std::string::npos)
      << live.log;
  for (const Json::Value& event : live.Named("fakeFrame")) {
    // The blank frames of the wait come before the video, those that let the open tracks end after it.
    if (event["frame"].asInt() < 0 && event["time"].asUInt64() < kStart + 1100) {
      EXPECT_LT(event["time"].asUInt64(), kStart - 1000) << "the host's blank frames come before the video";
      EXPECT_EQ(event["values"]["MeanY"].asDouble(), 0.0);
    }
  }
  EXPECT_EQ(live.Named("plateRecognized").size(), 3u);

  // A parking detector drops frames closer than 150 ms to the last one it took: the frames it takes are the
  // same as when its engine is there from the start.
  const HostRun parking = RunHost(Arguments("LprDetector_ZorvanParking", building), *directory_);
  ASSERT_EQ(parking.exitCode, 0) << parking.log;
  // With frames 100 ms apart, frame 1 is too close to frame 0, and frame 2, at 200 ms, is taken.
  // If the skipped frame 0 had counted as taken, its second delivery would be 0 ms from it and be
  // dropped, and the list would not start with 0.
  EXPECT_EQ(VideoFramesSeen(parking), (std::vector<int>{0, 2, 4, 6, 8, 10})) << parking.log;
}

// At 20 frames per second a frame falls due every 50 ms, so a build of 300 ms costs about six of
// the twelve. The exact number depends on timing, so the test derives it from the events. Frame
// times still follow the clip's 100 ms steps, as VideoFramesSeen checks.
TEST_F(HostLosses, AtACamerasPaceSkippedFramesAreLostAndCounted) {
  const HostRun run =
      Run({"--set", "fakeBuildMilliseconds:int=300", "--set", "fakeFrameEvents:bool=true", "--frame-rate", "20"});
  ASSERT_EQ(run.exitCode, 0) << run.log;
  const std::vector<int> seen = VideoFramesSeen(run);
  ASSERT_FALSE(seen.empty()) << run.log;
  const int skipped = 12 - static_cast<int>(seen.size());
  EXPECT_GT(skipped, 0);
  // The lost frames must be the first ones: with six lost, the first frame seen is number 6.
  EXPECT_EQ(seen.front(), skipped);
  EXPECT_NE(ClosingLine(run).find(std::to_string(skipped) + " skipped while its engine was built, 0 of them"),
            std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("[warning] host: detector destroyed"), std::string::npos) << "a loss is a warning";
}

TEST_F(HostLosses, WaitsAreBoundedAndFailTheRun) {
  const std::string fifo = *directory_ + "/network.fifo";
  // mkfifo fails when the path exists, so a FIFO left by an earlier run has to go first.
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> extra;
    std::string message;
    // Tells whether the detector still ended in time, which decides the wording expected in the
    // closing line.
    bool destroyed;
  };
  const std::vector<Case> cases = {
      {{"--set", "fakeBuildMilliseconds:int=60000"}, "the detector's engine was not built within 1 s", true},
      // A build that never ends keeps the detector from ending too.
      {{"--set", "fakeBuildReads=" + fifo}, "the detector did not end within 1 s", false},
      {{"--set", "fakeBuildReads=" + fifo, "--frame-rate", "100"}, "the detector did not end within 1 s", false},
  };
  for (const Case& testCase : cases) {
    std::vector<std::string> extra = testCase.extra;
    extra.insert(extra.end(), {"--wait-timeout", "1"});
    HostSetup setup;
    // Set above the 20 s checked below and far below the 60 s build, so a host that waits for the
    // whole build cannot pass.
    setup.timeLimitSeconds = 30;
    const auto started = std::chrono::steady_clock::now();
    const HostRun run = Run(extra, setup);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(run.exitCode, 1) << run.log;
    EXPECT_NE(run.log.find(testCase.message), std::string::npos) << run.log;
    EXPECT_NE(ClosingLine(run).find(testCase.destroyed ? "detector destroyed after" : "detector not destroyed after"),
              std::string::npos)
        << run.log;
  }
}

// The header of an AVI file comes before its frames, so a file cut at its end still lists 40 of
// them. The whole file is run first to show that the counts agree when nothing is missing.
TEST_F(HostLosses, UndecodableFramesAreCountedAgainstTheFramesTheFileLists) {
  const std::string whole = *directory_ + "/whole.avi";
  ASSERT_TRUE(WriteClip(whole, {320, 240, 10.0, 40}));
  const std::string cut = *directory_ + "/cut.avi";
  {
    std::ifstream in(whole, std::ios::binary);
    // The braces matter: with parentheses this line would declare a function instead of reading
    // the file.
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Keeps the first 60 percent of the bytes. The temporary stream is closed at the end of the
    // statement, so the cut file is complete before the host opens it.
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() * 6 / 10));
  }
  std::vector<std::string> arguments = Arguments("LprDetector_Zorvan", {"--set", "fakeFrameEvents:bool=true"});
  arguments[5] = whole;
  const HostRun run = RunHost(arguments, *directory_, HostSetup{});
  ASSERT_EQ(run.exitCode, 0) << run.log;
  EXPECT_NE(ClosingLine(run).find("video: 40 frames decoded of 40 listed, 0 could not be decoded"), std::string::npos)
      << run.log;

  arguments[5] = cut;
  const HostRun cutRun = RunHost(arguments, *directory_, HostSetup{});
  EXPECT_EQ(cutRun.exitCode, 4) << cutRun.log;
  // How many frames survive the cut depends on the encoder, so the number is taken from the
  // events. With 24 seen, the closing line must say 24 decoded of 40 and 16 not decoded.
  const int decoded = static_cast<int>(VideoFramesSeen(cutRun).size());
  ASSERT_GT(decoded, 0);
  ASSERT_LT(decoded, 40);
  EXPECT_NE(ClosingLine(cutRun).find("video: " + std::to_string(decoded) + " frames decoded of 40 listed, " +
                                     std::to_string(40 - decoded) + " could not be decoded"),
            std::string::npos)
      << cutRun.log;
  EXPECT_NE(cutRun.log.find("[warning] host: detector destroyed"), std::string::npos) << cutRun.log;
}

TEST_F(HostLosses, EventsThatCannotBeWrittenStopTheRunWithATrueCountAndNoCutLine) {
  // Room for a few lines only: the file-size limit of the shell (in blocks of 512 or 1024 bytes).
  HostSetup setup;
  setup.shellPrefix = "ulimit -f 2; ";
  const HostRun run = Run({"--set", "fakeFrameEvents:bool=true"}, setup);
  EXPECT_EQ(run.exitCode, 1) << run.log;
  EXPECT_EQ(run.malformedLines, 0) << "no line is cut";
  ASSERT_GT(run.events.size(), 0u);
  // A full run writes a fakeFrame and a TargetList event for each of the 12 frames, at least 24
  // lines, so fewer show that the limit was met.
  ASSERT_LT(run.events.size(), 24u);
  EXPECT_NE(ClosingLine(run).find("; " + std::to_string(run.events.size()) + " events written, 1 not written ("),
            std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("cannot write the events: " + std::to_string(run.events.size()) + " were written"),
            std::string::npos)
      << run.log;
  // The stream stops at the frame whose event could not be written.
  std::smatch delivered;
  const std::string closing = ClosingLine(run);
  ASSERT_TRUE(std::regex_search(closing, delivered, std::regex("after ([0-9]+) frames"))) << run.log;
  // Frames count from 0 and the failed event may belong to the next frame. If the last written
  // event is of frame 3 and one of frame 4 fails, five frames were delivered, which is 3 + 2.
  EXPECT_LE(std::stoi(delivered[1]), run.events.back()["frame"].asInt() + 2) << run.log;
}

TEST_F(HostLosses, EventsAndLogsStayApartWhateverDescriptorsTheHostStartsWith) {
  HostSetup noError;
  // A newly opened file gets the lowest free descriptor. With standard error closed, another file
  // could take number 2 and receive the log lines.
  noError.closeStandardError = true;
  const HostRun run = Run({"--log-level", "0"}, noError);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.malformedLines, 0) << "no log line among the events";
  EXPECT_EQ(run.Named("TargetList").size(), 12u);

  HostSetup noInput;
  // The shell closes its own standard input before it starts the host, which leaves descriptor 0
  // free for the first file opened.
  noInput.shellPrefix = "exec <&-; ";
  const HostRun inputClosed = Run({}, noInput);
  EXPECT_EQ(inputClosed.exitCode, 0) << inputClosed.log;
  EXPECT_EQ(inputClosed.malformedLines, 0);
  EXPECT_EQ(inputClosed.Named("TargetList").size(), 12u);

  HostSetup noOutput;
  // In a shell redirection "&-" closes the descriptor. With nowhere to put the events the run has
  // to fail, unlike the two cases above.
  noOutput.eventsTarget = "&-";
  const HostRun outputClosed = Run({}, noOutput);
  EXPECT_EQ(outputClosed.exitCode, 1);
  EXPECT_NE(outputClosed.log.find("standard output is closed"), std::string::npos) << outputClosed.log;
}

TEST_F(HostLosses, StopSignalsFinishTheOpenTracksAndCloseTheRun) {
  const std::string longClip = *directory_ + "/long.avi";
  ASSERT_TRUE(WriteClip(longClip, {96, 64, 10.0, 100}));
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    // A track of 1000 frames cannot finish within the 100 of the clip, so a plate event can only
    // come from the stop. At 20 frames per second the clip lasts about 5 s, which leaves time to
    // send the signal midway.
    std::vector<std::string> arguments = Arguments(
        "LprDetector_Zorvan", {"--set", "fakePlateFrames:int=1000", "--frame-rate", "20", "--log-level", "0"});
    arguments[5] = longClip;
    HostProcess host(arguments, *directory_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Three event lines show that frames are being processed and the track is open. The deadline
    // keeps a silent host from holding the test here for ever.
    while (host.EventLines() < 3 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    host.Signal(signal);
    const HostRun run = host.Wait();
    // The shell's convention for a process ended by a signal: SIGTERM is 15, so the code is 143.
    EXPECT_EQ(run.exitCode, 128 + signal) << run.log;
    EXPECT_EQ(run.malformedLines, 0);
    const auto plates = run.Named("plateRecognized");
    ASSERT_EQ(plates.size(), 1u) << "the open track is finished and reported\n" << run.log;
    EXPECT_EQ(HostRun::Payload(plates[0])["Hypotheses"][0]["PlateFull"].asString(), "FAKE1");
    EXPECT_NE(ClosingLine(run).find("stopped by signal " + std::to_string(signal)), std::string::npos) << run.log;
    // Fewer target lists than the clip has frames: the signal stopped the stream, not the end of
    // the video.
    EXPECT_LT(run.Named("TargetList").size(), 100u);
  }
}

// A video that does not open (a FIFO without a writer, as a mount that does not answer): a stop signal ends
// the wait.
TEST_F(HostLosses, AStopSignalEndsTheWaitForAVideoThatDoesNotOpen) {
  const std::string fifo = *directory_ + "/video.fifo";
  std::filesystem::remove(fifo);
  // Opening a FIFO for reading blocks until a writer opens it, and no writer ever comes here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::string> arguments = Arguments("LprDetector_Zorvan", {"--log-level", "0"});
  arguments[5] = fifo;
  HostProcess host(arguments, *directory_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (host.Log().find("opening the video") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The log line appears before the open has blocked; the short pause gives the host time to get
  // there, so that the signal meets the wait itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  host.Signal(SIGTERM);
  const HostRun run = host.Wait(10);
  EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.log;
  EXPECT_NE(run.log.find("stopped by signal 15 while the video was being opened"), std::string::npos) << run.log;
  std::filesystem::remove(fifo);
}

// The video removed while it plays: the next repetition cannot open it. The run fails, after reporting the
// open track and closing as usual.
TEST_F(HostLosses, AVideoThatCannotBeOpenedAgainEndsTheRunInOrder) {
  // The test deletes its video during the run, so it works on a copy and leaves the shared clip
  // for the other tests.
  const std::string copy = *directory_ + "/repeated.avi";
  std::filesystem::copy_file(*clip_, copy, std::filesystem::copy_options::overwrite_existing);
  std::vector<std::string> arguments =
      Arguments("LprDetector_Zorvan", {"--set", "fakePlateFrames:int=1000", "--frame-rate", "20", "--repeat", "100"});
  arguments[5] = copy;
  HostProcess host(arguments, *directory_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // One round of 12 frames lasts about 0.6 s at this pace. Two event lines show that the first
  // round has the file open; its removal then leaves that round readable and makes the next open
  // fail.
  while (host.EventLines() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::filesystem::remove(copy);
  const HostRun run = host.Wait(30);
  EXPECT_EQ(run.exitCode, 1) << run.log;
  EXPECT_NE(ClosingLine(run).find("; repetition 2: cannot open the video"), std::string::npos) << run.log;
  EXPECT_EQ(run.Named("plateRecognized").size(), 1u) << "the open track is reported\n" << run.log;
}

}  // namespace
}  // namespace HostIntegration
