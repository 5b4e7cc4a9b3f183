// Dataset saving over the sample video and the stills: switching it on changes no result and, as the
// saver holds only its plate points part, writes nothing; the sample saver and the frame history, fed
// with the clip's frames and tracks in the recognisers' order, sort the tracked plates as confirmed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "diagnostics/dataset_sample_saver.h"
#include "diagnostics/datasets_saver.h"
#include "diagnostics/frame_history.h"
#include "e2e_support.h"
#include "plates/recognizer_p.h"
#include "plates/recognizer_tracking_cpu.h"

using namespace ZorvanNumbers;
namespace fs = std::filesystem;

namespace {

// Every second frame of the first 300, as the tracking test feeds them.
constexpr int kFrameStep = 2;
// Labels run from 1 to 300 and the odd ones are kept: 1, 3, ... 299, which makes 150 frames.
constexpr int kFrames = 300;

// A label is the frame's place in the video, not its index in the result, so the skipped frames
// stay visible as gaps in the labels. A video that ends early gives a shorter list, which callers
// have to check.
std::vector<std::pair<std::uint64_t, cv::Mat>> loadClip() {
  cv::VideoCapture video(std::string(ZORVAN_E2E_VIDEO_DIR) + "/sample_720p.avi");
  std::vector<std::pair<std::uint64_t, cv::Mat>> frames;
  cv::Mat frame;
  for (std::uint64_t label = 1; label <= kFrames && video.read(frame); ++label) {
    // The capture may reuse the pixel buffer of `frame` on the next read, so without the clone the
    // kept entries could all show a later picture.
    if ((label - 1) % kFrameStep == 0) frames.emplace_back(label, frame.clone());
  }
  return frames;
}

// Everything of a result but its process-wide id.
std::string describe(const TrackResult& t) {
  // Floating-point values are printed with the stream's default six significant digits; smaller
  // differences do not show in a comparison.
  std::ostringstream out;
  out << t.fullText() << " " << static_cast<int>(t.plateCountry()) << " " << t.doubleLine() << " "
      << static_cast<int>(t.vehicleDirection()) << " " << t.reliability() << " " << t.quality();
  for (const PlateResult& p : t.plates()) {
    out << " [" << p.frameLabel() << " " << p.text() << " " << p.rect().x << "," << p.rect().y << "," << p.rect().width
        << "," << p.rect().height;
    for (const ZNPoint& point : p.points()) out << " " << point.x << ":" << point.y;
    out << "]";
  }
  return out.str();
}

// The order is kept, so comparing two of these lists also compares the order in which the tracks
// were returned.
std::vector<std::string> describeAll(const std::vector<TrackResult>& tracks) {
  std::vector<std::string> out;
  out.reserve(tracks.size());
  for (const TrackResult& t : tracks) out.push_back(describe(t));
  return out;
}

class DatasetsSavingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run in parallel out of each other's folder.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    directory = fs::temp_directory_path() / ("datasets_" + std::to_string(::getpid()) + "_" + test);
    // Process ids are reused, and files left by an aborted run would spoil the checks for an empty
    // folder. The folder is then created because fs::is_empty throws on a path that does not
    // exist.
    fs::remove_all(directory);
    fs::create_directories(directory);
  }
  void TearDown() override { fs::remove_all(directory); }

  // Runs a fresh recogniser of the type over the frames, with dataset saving into `directory` or without.
  // The queued road lets each frame through the tracker before it queues the next: the search regions
  // around the tracks then are those of the caller's road, whatever the machine's load.
  std::vector<TrackResult> run(RecognizerType type, const std::vector<std::pair<std::uint64_t, cv::Mat>>& frames,
                               bool saving, bool async) {
    // The engine is shared by the whole test program, but the detector is new for each run, so no
    // open track passes from one run to the next.
    auto detector =
        ZorvanRecognitionFactory::buildLicensePlateDetector(e2e::engineFor(NNPreferredBackend::OPENCV), 0, type, {});
    auto recognizer = std::dynamic_pointer_cast<Recognizer_p>(detector);
    // An ASSERT macro cannot be used in a function that returns a value, hence the EXPECT followed
    // by an explicit return.
    EXPECT_TRUE(recognizer);
    if (!recognizer) return {};
    if (saving) {
      recognizer->enableDatasetsSaving({{1, {"setting"}}}, directory.string());
      EXPECT_TRUE(recognizer->datasetsSaver());
      EXPECT_EQ(recognizer->datasetsSaver()->directory(), directory.string());
    }
    std::vector<TrackResult> tracks;
    if (async) recognizer->start();
    for (const auto& frame : frames) {
      std::uint64_t last = 0;
      const Frame wrapped = e2e::wrap(frame.second, frame.first);
      const std::vector<TrackResult> finished =
          async ? recognizer->processFrameAsync(wrapped, last) : recognizer->processFrame(wrapped);
      tracks.insert(tracks.end(), finished.begin(), finished.end());
      if (async) waitForTracker(*recognizer, frame.first);
    }
    // Tracks still open after the last frame are returned only here. On the queued road this comes
    // before stop(), while the recogniser is still running.
    const std::vector<TrackResult> rest = recognizer->finalizeAllTracks();
    tracks.insert(tracks.end(), rest.begin(), rest.end());
    if (async) recognizer->stop();
    return tracks;
  }

  // Waits until the tracker has reached the label, which works because labels only grow. The loop
  // also ends when the recogniser is no longer running, so a stopped one cannot hang the test. A
  // failed assertion leaves only this helper, not run().
  static void waitForTracker(Recognizer_p& recognizer, std::uint64_t label) {
    auto* tracking = dynamic_cast<RecognizerTrackingCPU*>(&recognizer);
    ASSERT_TRUE(tracking);
    while (tracking->isRunning() && tracking->lastProcessedLabel() < label) std::this_thread::yield();
  }

  fs::path directory;
};

TEST_F(DatasetsSavingTest, TrackingCpuGivesTheSameTracksAndWritesNothing) {
  const auto frames = loadClip();
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames / kFrameStep));
  const std::vector<TrackResult> without = run(RecognizerType::TRACKING_CPU, frames, false, false);
  const std::vector<TrackResult> with = run(RecognizerType::TRACKING_CPU, frames, true, false);
  // Two empty lists would compare equal and prove nothing.
  ASSERT_FALSE(without.empty());
  EXPECT_EQ(describeAll(with), describeAll(without));
  EXPECT_TRUE(fs::is_empty(directory)) << "no file and no folder, plate points folders included";

  // The queued road may return a track at a later call than the other road, but the collected
  // sequence has to be the same.
  const std::vector<TrackResult> queued = run(RecognizerType::TRACKING_CPU, frames, true, true);
  EXPECT_EQ(describeAll(queued), describeAll(without));
  EXPECT_TRUE(fs::is_empty(directory));
}

TEST_F(DatasetsSavingTest, SingleFastGivesTheSameResultsAndWritesNothing) {
  std::vector<std::pair<std::uint64_t, cv::Mat>> stills;
  std::ifstream list(std::string(ZORVAN_E2E_STILLS_DIR) + "/stills.tsv");
  std::string line;
  while (std::getline(list, line) && stills.size() < 30) {
    // The file name is the first column; a line without a blank or tab is taken whole.
    const std::string file = line.substr(0, line.find_first_of(" \t"));
    cv::Mat image = cv::imread(std::string(ZORVAN_E2E_STILLS_DIR) + "/" + file, cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(image.empty()) << file;
    stills.emplace_back(stills.size() + 1, image);
  }
  ASSERT_EQ(stills.size(), 30u);
  const std::vector<TrackResult> without = run(RecognizerType::SINGLE_FAST, stills, false, false);
  const std::vector<TrackResult> with = run(RecognizerType::SINGLE_FAST, stills, true, false);
  // A few stills may go unread, but the comparison below must not rest on a nearly empty list.
  ASSERT_GE(without.size(), 25u);
  EXPECT_EQ(describeAll(with), describeAll(without));
  EXPECT_TRUE(fs::is_empty(directory));
}

// The parts that the facade leaves absent, fed as the recognisers would feed them: each frame, then its
// plate observations, then the tracks that end with it.
TEST_F(DatasetsSavingTest, SampleSaverSortsTheClipsTrackedPlatesAsConfirmed) {
  const auto frames = loadClip();
  const std::vector<TrackResult> tracks = run(RecognizerType::TRACKING_CPU, frames, false, false);
  ASSERT_FALSE(tracks.empty());
  // Both maps hold pointers into `tracks`, so that vector must not be changed while they are in
  // use.
  std::map<std::uint64_t, std::vector<std::pair<const TrackResult*, const PlateResult*>>> readingsByLabel;
  std::map<std::uint64_t, std::vector<const TrackResult*>> tracksByLastLabel;
  for (const TrackResult& t : tracks) {
    for (const PlateResult& p : t.plates()) readingsByLabel[p.frameLabel()].emplace_back(&t, &p);
    // A track is filed under the label of its last plate, the frame after which it is saved. One
    // without plates has no such frame and is left out.
    if (!t.plates().empty()) tracksByLastLabel[t.plates().back().frameLabel()].push_back(&t);
  }
  auto observationOf = [](const PlateResult& p) {
    PlateObservation o;
    o.frameLabel = p.frameLabel();
    o.plateRect = cv::Rect(p.rect().x, p.rect().y, p.rect().width, p.rect().height);
    for (const ZNPoint& point : p.points()) {
      o.corners.emplace_back(static_cast<float>(point.x), static_cast<float>(point.y));
    }
    o.rawText = p.text();
    o.text = p.text();
    return o;
  };

  DatasetSampleSaver saver;
  saver.setOutputDirectory(directory.string());
  FrameHistory history(directory.string());
  std::map<std::string, int> sorted;
  std::vector<SampleRecord> sortedRecords;
  // Set before the first frame, so that no destination is missed.
  saver.setDestinationSink([&](const std::string& destination, const SampleRecord& record) {
    ++sorted[destination];
    sortedRecords.push_back(record);
  });
  for (const auto& frame : frames) {
    saver.saveFrame(frame.second, frame.first);
    history.push(frame.second, frame.first);
    // Looking up a label without readings adds an empty entry, which the count further down passes
    // over without effect.
    for (const auto& reading : readingsByLabel[frame.first]) {
      saver.savePlateCandidate(observationOf(*reading.second), true);
    }
    for (const TrackResult* t : tracksByLastLabel[frame.first]) {
      // A track is saved with the observations of its whole life, not just those of the current
      // frame.
      TrackObservations observations{t->trackId(), {}};
      for (const PlateResult& p : t->plates()) observations.observations.push_back(observationOf(p));
      saver.saveTrack(*t, observations);
    }
  }

  EXPECT_EQ(history.size(), 100u) << "the history keeps the newest 100 frames";
  // Of 150 frames the history keeps indexes 50 to 149, so index 49 is the newest one that must be
  // gone.
  EXPECT_TRUE(history.find(frames[frames.size() - 101].first).empty());
  const cv::Mat newest = history.find(frames.back().first);
  ASSERT_FALSE(newest.empty());
  // The largest difference of any pixel is 0, so the stored frame is an exact copy.
  EXPECT_EQ(cv::norm(newest, frames.back().second, cv::NORM_INF), 0.0);

  EXPECT_EQ(saver.frames().size(), 100u);
  // This is index 49, label 99. Later frames are still among the 100 that the saver holds, so
  // their plates are not expected to be sorted yet.
  const std::uint64_t lastSorted = frames[frames.size() - 101].first;
  int expectedConfirmed = 0;
  for (const auto& entry : readingsByLabel) {
    if (entry.first > lastSorted) continue;
    for (const auto& reading : entry.second) {
      std::string text = reading.second->text();
      std::string full = reading.first->fullText();
      // The letter O and the digit 0 count as the same character: a reading "AO12" agrees with a
      // track text "A012". Only local copies are altered, and the score below uses the reading as
      // it was.
      for (char& c : text) c = c == 'O' ? '0' : c;
      for (char& c : full) c = c == 'O' ? '0' : c;
      const bool confident = DatasetSampleSaver::sampleScore({}, reading.second->text()) > 0.55f;
      // A reading is expected as confirmed when its track has at least four plates, its score is
      // above 0.55 and its text agrees with that of the track.
      if (reading.first->plates().size() >= 4 && confident && text == full) ++expectedConfirmed;
    }
  }
  // A destination that was never used reads as 0 in `sorted`, so an expected count of 0 would pass
  // without any sample.
  ASSERT_GT(expectedConfirmed, 0);
  EXPECT_EQ(sorted[directory.string() + "/pos/sp_track"], expectedConfirmed);
  for (const SampleRecord& record : sortedRecords) {
    // Records with a negative track id are not tied to a track and may have other categories.
    if (record.trackId < 0) continue;
    EXPECT_TRUE(record.category == kSampleTrack || record.category == kSampleUnknown) << record.category;
  }
  EXPECT_TRUE(fs::is_empty(directory)) << "the sample saver resolves folders and writes nothing";
}

}  // namespace
