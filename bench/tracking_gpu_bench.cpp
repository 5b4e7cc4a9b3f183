// Streams a video through the GPU tracking recogniser on the emulated CUDA device (the kernels run on
// the CPU, TensorRT is the project's stand-in) and prints one JSON line: the frames, the tracks found
// and the time taken. A functional run only: its frame rate says nothing about a real GPU.
//
//   tracking_gpu_bench --networks DIR --video FILE [--frames N] [--countries 40,...]

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "api/recognition_factory.h"
#include "bench_support.h"

using namespace ZorvanNumbers;

namespace {

struct Options {
  std::string networks;
  std::string video;
  int frames = 500;
  std::vector<PlateCountry> countries{PlateCountry::RU};
};

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << problem << "\nusage: tracking_gpu_bench --networks DIR --video FILE [--frames N] [--countries 40,...]\n";
  std::exit(2);
}

// Arguments are taken two at a time as name and value, and a later pair overrides an earlier one
// of the same name. Every fault ends in usage, which exits with code 2 and never returns, so the
// caller only sees options that passed the checks below.
Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const std::string value = argv[i + 1];
    try {
      if (arg == "--networks") {
        o.networks = value;
      } else if (arg == "--video") {
        o.video = value;
      } else if (arg == "--frames") {
        o.frames = std::stoi(value);
      } else if (arg == "--countries") {
        // The list replaces the default country instead of adding to it: "40,7" leaves two
        // entries, 40 and 7.
        o.countries.clear();
        std::stringstream list(value);
        std::string item;
        while (std::getline(list, item, ',')) o.countries.push_back(static_cast<PlateCountry>(std::stoi(item)));
      } else {
        usage("unknown argument: " + arg);
      }
    } catch (const std::logic_error&) {
      // std::stoi throws invalid_argument or out_of_range; both derive from logic_error, so one
      // handler covers them.
      usage("not a number: " + value);
    }
  }
  // argc counts the program name, so complete pairs make it odd: two pairs give 5. With an even
  // count the loop stops before the last argument, which is named here.
  if (argc % 2 == 0) usage("missing value after " + std::string(argv[argc - 1]));
  if (o.networks.empty() || o.video.empty()) usage("--networks and --video are required");
  if (o.frames <= 0) usage("frames out of range");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  try {
    // All frames are in memory before the clock starts, so reading the video and building the
    // engine stay out of the reported seconds.
    std::vector<cv::Mat> frames = bench::readVideo(options.video, options.frames);
    auto engine = ZorvanRecognitionFactory::buildInferenceEngine(options.countries, 1, options.networks, "",
                                                                 NNPreferredBackend::NVIDIA, 0, false);
    engine->start();
    auto recognizer = ZorvanRecognitionFactory::buildLicensePlateDetector(engine, 0, RecognizerType::TRACKING_GPU, {});
    std::vector<TrackResult> tracks;
    std::uint64_t label = 0;
    const auto begin = bench::Clock::now();
    for (std::size_t i = 0; i < frames.size(); ++i) {
      for (const TrackResult& r : recognizer->processFrameAsync(bench::wrap(frames[i], i + 1), label))
        tracks.push_back(r);
    }
    // Tracks still open after the last frame are collected here, inside the timed span, so they
    // count in both the total and the time.
    for (const TrackResult& r : recognizer->finalizeAllTracks()) tracks.push_back(r);
    const double elapsed = bench::seconds(bench::Clock::now() - begin);

    // With std::fixed the precision means three decimals: 1.23456 s prints as 1.235. A separate
    // stream holds the line back until it is complete, so an exception on the way leaves no
    // half-written JSON on standard output.
    std::ostringstream json;
    json.precision(3);
    json << std::fixed << "{\"device\":\"emulated\",\"source\":" << bench::quoted(options.video)
         << ",\"frames\":" << frames.size() << ",\"seconds\":" << elapsed << ",\"tracks\":" << tracks.size()
         << ",\"texts\":[";
    for (std::size_t i = 0; i < tracks.size(); ++i) json << (i ? "," : "") << bench::quoted(tracks[i].fullText());
    json << "]}";
    std::cout << json.str() << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "tracking_gpu_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
