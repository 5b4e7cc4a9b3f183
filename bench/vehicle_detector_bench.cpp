// Streams a video through the vehicle detector and tracker (buildVehicleDetector) twice, with the
// engine's OpenCV threads set to one and to every core, and prints one JSON line: frames per second of
// both runs and the vehicle tracks found.
//
//   vehicle_detector_bench --networks DIR --video FILE [--frames N] [--backend synet|opencv]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/videoio.hpp>

#include "api/recognition_factory.h"
#include "api/vehicle_detector.h"

using namespace ZorvanNumbers;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  std::string networks;
  std::string video;
  int frames = 500;
  NNPreferredBackend backend = NNPreferredBackend::SYNET;
};

// Faults are thrown, not printed: main catches them, along with those std::stoi throws for a bad
// frame count, and returns 1.
Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const std::string value = argv[i + 1];
    if (arg == "--networks") {
      options.networks = value;
    } else if (arg == "--video") {
      options.video = value;
    } else if (arg == "--frames") {
      options.frames = std::stoi(value);
    } else if (arg == "--backend") {
      options.backend = value == "opencv" ? NNPreferredBackend::OPENCV : NNPreferredBackend::SYNET;
    } else {
      throw std::invalid_argument("unknown option " + arg);
    }
  }
  if (options.networks.empty() || options.video.empty())
    throw std::invalid_argument("--networks and --video are required");
  return options;
}

std::vector<cv::Mat> readFrames(const Options& options) {
  cv::VideoCapture video(options.video);
  if (!video.isOpened()) throw std::runtime_error("cannot open " + options.video);
  std::vector<cv::Mat> frames;
  // The same Mat is read into again and again, so each stored frame is a clone with pixels of its
  // own; without it, earlier entries could share a buffer that a later read overwrites. The loop
  // ends at the limit or at the end of the video: 300 frames under a limit of 500 give 300.
  cv::Mat frame;
  while (static_cast<int>(frames.size()) < options.frames && video.read(frame)) frames.push_back(frame.clone());
  return frames;
}

// Frames per second of one pass; `tracks` receives the number of vehicle tracks reported.
double run(const Options& options, const std::vector<cv::Mat>& frames, int threads, std::size_t& tracks) {
  // Each run builds its own engine and detector, so the second starts without the first one's
  // tracks. Both are built before the clock starts and stay out of the frame rate.
  auto engine =
      ZorvanRecognitionFactory::buildVehicleInferenceEngine(threads, options.networks, "", options.backend, 0, false);
  auto detector = ZorvanRecognitionFactory::buildVehicleDetector(engine, {});
  tracks = 0;
  const Clock::time_point start = Clock::now();
  std::uint64_t label = 0;
  for (const cv::Mat& frame : frames) {
    // The frame is described by a pointer into the Mat, which main keeps alive for both runs.
    // step[0] is the row length in bytes and can exceed cols * 3 when rows are padded. Labels
    // start at 1 in each run.
    const Frame wrapped(frame.data, frame.cols, frame.rows, frame.step[0], FrameDevice::CPU, FrameColor::BGR, ++label);
    tracks += detector->processFrame(wrapped, {}).size();
  }
  // Closing the open tracks belongs to the pass, so it is counted and timed before the clock is
  // read.
  tracks += detector->finalizeAllTracks().size();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // 500 frames in 12.5 s give 40 frames per second.
  return static_cast<double>(frames.size()) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parse(argc, argv);
    // Decoded once, so both runs process the same frames from memory and neither rate includes
    // decoding.
    const std::vector<cv::Mat> frames = readFrames(options);
    // hardware_concurrency may return 0 when the number is unknown; the engine then gets one
    // thread.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::size_t tracksOne = 0;
    std::size_t tracksAll = 0;
    const double one = run(options, frames, 1, tracksOne);
    const double all = run(options, frames, cores, tracksAll);
    // The size is that of the first frame, or 0 when nothing was read. The track count comes from
    // the run on all cores.
    std::cout << "{\"frames\":" << frames.size() << ",\"width\":" << (frames.empty() ? 0 : frames[0].cols)
              << ",\"height\":" << (frames.empty() ? 0 : frames[0].rows) << ",\"fps_one_core\":" << one
              << ",\"fps_all_cores\":" << all << ",\"cores\":" << cores << ",\"vehicle_tracks\":" << tracksAll << "}"
              << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "vehicle_detector_bench: " << e.what() << "\n";
    return 1;
  }
}
