// Streams a video file, or generated frames, through the CPU tracking recogniser, once synchronously and
// once asynchronously, and prints one JSON line: frames per second of both roads, the asynchronous frame
// latency (p50, p95), the mean time per stage, the peak resident memory and the tracks found. With
// --trace the run is recorded as a Chrome trace-event file (one event per benchmark scope, threads by
// name) and the line gains the scopes' statistics.
//
//   tracking_cpu_bench --networks DIR [--video FILE] [--frames N] [--width W --height H]
//                      [--backend synet|opencv] [--countries 40,...] [--threads N] [--trace FILE]

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "api/recognition_factory.h"
#include "diagnostics/benchmark_errors.h"
#include "diagnostics/benchmark_statistics.h"
#include "diagnostics/trace_recording.h"
#include "bench_support.h"
#include "plates/recognizer_tracking_cpu.h"

using namespace ZorvanNumbers;
using bench::Clock;

namespace {

// The defaults give a run on generated frames; only the networks folder has to be named. Width and
// height apply to generated frames, while a video keeps its own size.
struct Options {
  std::string networks;
  std::string video;
  int frames = 300;
  int width = 1280;
  int height = 720;
  NNPreferredBackend backend = NNPreferredBackend::SYNET;
  std::vector<PlateCountry> countries{PlateCountry::RU};
  int threads = 0;
  std::string trace;
};

// Ends the process with status 2, apart from the 1 that main returns for failures while running.
// As it never returns, toInt and parse need no value after calling it.
[[noreturn]] void usage(const std::string& problem) {
  std::cerr << problem
            << "\nusage: tracking_cpu_bench --networks DIR [--video FILE] [--frames N] "
               "[--width W --height H] [--backend synet|opencv] [--countries 40,...] [--threads N] "
               "[--trace FILE]\n";
  std::exit(2);
}

// Text without a number and numbers too large for an int both end in the usage message, as both
// make stoi throw.
int toInt(const std::string& text) {
  try {
    return std::stoi(text);
  } catch (const std::exception&) {
    usage("not a number: " + text);
  }
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Every option takes a value, so this is tested once, before the names are told apart.
    if (i + 1 >= argc) usage("missing value after " + arg);
    const std::string value = argv[++i];
    if (arg == "--networks") {
      o.networks = value;
    } else if (arg == "--video") {
      o.video = value;
    } else if (arg == "--frames") {
      o.frames = toInt(value);
    } else if (arg == "--width") {
      o.width = toInt(value);
    } else if (arg == "--height") {
      o.height = toInt(value);
    } else if (arg == "--trace") {
      o.trace = value;
    } else if (arg == "--threads") {
      o.threads = toInt(value);
    } else if (arg == "--backend") {
      if (value == "synet") {
        o.backend = NNPreferredBackend::SYNET;
      } else if (value == "opencv") {
        o.backend = NNPreferredBackend::OPENCV;
      } else {
        usage("unknown back end: " + value);
      }
    } else if (arg == "--countries") {
      // The given list replaces the default country instead of adding to it.
      o.countries.clear();
      std::stringstream list(value);
      std::string item;
      while (std::getline(list, item, ',')) o.countries.push_back(static_cast<PlateCountry>(toInt(item)));
    } else {
      usage("unknown argument: " + arg);
    }
  }
  if (o.networks.empty()) usage("--networks is required");
  // With a width of 64 the smallest generated plate is 64 / 8 = 8 wide and 8 * 112 / 520 = 1 high,
  // so it never shrinks to nothing.
  if (o.frames <= 0 || o.width < 64 || o.height < 64) usage("frames, width or height out of range");
  return o;
}

// A static road with two plates crossing it; every frame gets its own sensor noise.
std::vector<cv::Mat> generateFrames(const Options& o) {
  // The fixed seed repeats the choice between a noise strength of 3 and 4 from run to run. The
  // pixels themselves come from OpenCV's own generator.
  std::mt19937 random(7);
  cv::Mat road(o.height, o.width, CV_8UC3);
  cv::randu(road, cv::Scalar::all(40), cv::Scalar::all(110));
  // Blurring turns the random pixels into a soft texture, so the road has no sharp edges that
  // compete with the plates.
  cv::GaussianBlur(road, road, cv::Size(9, 9), 0);
  const char* texts[] = {"A123BC77", "K456MO199"};
  std::vector<cv::Mat> frames;
  for (int i = 0; i < o.frames; ++i) {
    cv::Mat frame = road.clone();
    for (int p = 0; p < 2; ++p) {
      const int period = 120;
      // The second plate runs half a period ahead: at frame 0 the steps are 0 and 60, at frame 60
      // they are 60 and 0. After 120 frames the movement starts over.
      const int step = (i + p * period / 2) % period;
      // The plate grows as it moves down, like one coming nearer. At width 1280, step 60 gives 160
      // + 96 = 256 wide and 256 * 112 / 520 = 55 high.
      const int plateWidth = o.width / 8 + step * o.width / 800;
      const int plateHeight = plateWidth * 112 / 520;
      const cv::Point origin(o.width / 5 + p * o.width / 2 - step, o.height / 4 + step * o.height / (2 * period));
      const cv::Rect plate(origin, cv::Size(plateWidth, plateHeight));
      // A plate that would be cut by the picture's edge is left out of this frame.
      if ((plate & cv::Rect(0, 0, o.width, o.height)) != plate) continue;
      cv::rectangle(frame, plate, cv::Scalar::all(230), cv::FILLED);
      cv::rectangle(frame, plate, cv::Scalar::all(20), 2);
      // putText places the lower left corner of the text, so the point lies three quarters down
      // the plate.
      cv::putText(frame, texts[p], origin + cv::Point(plateWidth / 20, plateHeight * 3 / 4), cv::FONT_HERSHEY_SIMPLEX,
                  plateHeight / 40.0, cv::Scalar::all(15), std::max(1, plateHeight / 12));
    }
    cv::Mat noise(frame.size(), CV_8UC3);
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(3 + static_cast<int>(random() % 2)));
    frame += noise;
    frames.push_back(frame);
  }
  return frames;
}

// The recogniser with its network stages timed.
class TimedRecognizer : public RecognizerTrackingCPU {
 public:
  using RecognizerTrackingCPU::RecognizerTrackingCPU;
  // Stops the pipeline while the overrides and counters still exist; in the base destructor they
  // would already be gone for any thread that calls them.
  ~TimedRecognizer() override { stop(); }

  // Atomic, so that calls from different threads can add their times without a lock.
  std::atomic<std::int64_t> detectNs{0};
  std::atomic<std::int64_t> cornersNs{0};
  std::atomic<std::int64_t> readNs{0};

 protected:
  // Like the two overrides below, this measures the base version and leaves its result unchanged.
  // When the base version throws, nothing is added.
  std::vector<cv::Rect> detectPlates(const cv::Mat& image, const std::vector<cv::Rect>& regions) override {
    const auto begin = Clock::now();
    auto out = RecognizerTrackingCPU::detectPlates(image, regions);
    detectNs += (Clock::now() - begin).count();
    return out;
  }
  std::vector<RecognizedPlate> recognizePlates(const cv::Mat& grey, const std::vector<cv::Rect>& detections) override {
    const auto begin = Clock::now();
    auto out = RecognizerTrackingCPU::recognizePlates(grey, detections);
    cornersNs += (Clock::now() - begin).count();
    return out;
  }
  void readPlates(std::vector<RecognizedPlate>& plates) override {
    const auto begin = Clock::now();
    RecognizerTrackingCPU::readPlates(plates);
    readNs += (Clock::now() - begin).count();
  }
};

// Average per frame: 3000000000 ns over 300 frames give 10 ms. The number of frames must not be
// zero.
double ms(std::int64_t ns, std::size_t frames) { return static_cast<double>(ns) / 1e6 / static_cast<double>(frames); }

// The index is the share of the count, rounded down: of 300 values, 0.95 gives index 285, the
// 286th smallest. The limit keeps a share of 1 inside the list. An empty list gives 0, which
// happens when no frame's handling was seen.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t index =
      std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
  return values[index];
}

// The scopes' statistics of the trace: a table on the error stream, and JSON members for the line.
std::string traceStatistics() {
  const ZBenchmark::BenchmarkStatisticsMap merged = ZBenchmark::mergeBenchmarkStatistics();
  std::vector<std::string> keys;
  for (const auto& entry : merged) keys.push_back(entry.first);
  // Sorting gives the table and the JSON a fixed order, whatever order the map has.
  std::sort(keys.begin(), keys.end());
  std::vector<std::vector<std::string>> rows{{"scope", "count", "total ms", "mean ms"}};
  std::ostringstream json;
  json.precision(4);
  json << std::fixed;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const ZBenchmark::BenchmarkStatistics& s = merged.at(keys[i]);
    const double totalMs = s.total / 1000.0;
    const double meanMs = s.count > 0 ? totalMs / s.count : 0.0;
    std::ostringstream total, mean;
    total.precision(3);
    mean.precision(3);
    total << std::fixed << totalMs;
    mean << std::fixed << meanMs;
    rows.push_back({keys[i], std::to_string(s.count), total.str(), mean.str()});
    // Writes members without the braces around them; main adds those.
    json << (i ? "," : "") << bench::quoted(keys[i]) << ":{\"count\":" << s.count << ",\"total_ms\":" << totalMs << "}";
  }
  // Goes to the error stream so that standard output holds just the JSON line.
  std::cerr << ZBenchmark::formatBenchmarkTable(rows);
  return json.str();
}

}  // namespace

// Loads all frames first, so that decoding or drawing them is not timed, then runs both roads over
// the same frames with one engine. The JSON is printed in one piece at the end, so a failure on
// the way leaves no partial line.
int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  try {
    std::vector<cv::Mat> frames =
        options.video.empty() ? generateFrames(options) : bench::readVideo(options.video, options.frames);
    auto engine = ZorvanRecognitionFactory::buildInferenceEngine(options.countries, options.threads, options.networks,
                                                                 "", options.backend, 0, false);
    const std::size_t n = frames.size();
    if (!options.trace.empty()) {
      // Recording starts before the recognisers are built, so that it covers both roads. A failed
      // start shows in isTracing and not as an exception, hence the check that follows.
      ZBenchmark::startTracing(options.trace, __FILE__, __LINE__);
      if (!ZBenchmark::isTracing()) throw std::runtime_error(ZBenchmark::benchmarkErrorSink().firstError);
      ZBenchmark::setTraceThreadName("main");
    }

    // Synchronous road, with the time of each stage.
    TimedRecognizer sync(0, {}, engine);
    std::vector<TrackResult> syncTracks;
    const auto syncBegin = Clock::now();
    for (std::size_t i = 0; i < n; ++i) {
      for (const TrackResult& r : sync.processFrame(bench::wrap(frames[i], i + 1))) syncTracks.push_back(r);
    }
    // Tracks still open after the last frame come out here; this work is part of the measured
    // time.
    for (const TrackResult& r : sync.finalizeAllTracks()) syncTracks.push_back(r);
    const double syncSeconds = bench::seconds(Clock::now() - syncBegin);
    const std::int64_t syncNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - syncBegin).count();

    // Asynchronous road; a frame's latency ends when the tracker has taken it.
    TimedRecognizer async(0, {}, engine);
    async.start();
    // A handled entry left at its default value marks a frame that the watcher never saw finished.
    std::vector<Clock::time_point> queued(n), handled(n);
    std::atomic<bool> done{false};
    std::thread watcher([&] {
      std::size_t next = 0;
      while (next < n) {
        // Labels are index + 1, so a last label of 5 means that frames 0 to 4 are done. Those not
        // yet stamped get the same time, which makes latencies exact only to about the polling
        // pause.
        const std::uint64_t last = async.lastProcessedLabel();
        const auto now = Clock::now();
        while (next < n && next + 1 <= last) handled[next++] = now;
        // The way out when the last label is never reached: all frames have been handed over and
        // none is in flight. Without it the thread would go on polling and the join would hang.
        if (done.load() && next < n && async.framesInFlight() == 0) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    std::vector<TrackResult> asyncTracks;
    std::uint64_t label = 0;
    const auto asyncBegin = Clock::now();
    for (std::size_t i = 0; i < n; ++i) {
      // Taken before the call, so any time the call spends waiting to accept the frame counts as
      // latency.
      queued[i] = Clock::now();
      for (const TrackResult& r : async.processFrameAsync(bench::wrap(frames[i], i + 1), label))
        asyncTracks.push_back(r);
    }
    for (const TrackResult& r : async.finalizeAllTracks()) asyncTracks.push_back(r);
    const double asyncSeconds = bench::seconds(Clock::now() - asyncBegin);
    // Set only after finalizeAllTracks has returned, so the watcher does not give up while frames
    // are still being handed over.
    done = true;
    // Joined before handled is read and before async is stopped, since the watcher uses both.
    watcher.join();
    async.stop();

    std::vector<double> latencies;
    for (std::size_t i = 0; i < n; ++i) {
      // Frames without a stamp are left out; their default time would give a meaningless
      // difference.
      if (handled[i] != Clock::time_point()) latencies.push_back(bench::seconds(handled[i] - queued[i]) * 1000.0);
    }

    std::string statistics;
    if (!options.trace.empty()) {
      // Recording ends before the statistics are merged, so the numbers no longer change while
      // they are read.
      ZBenchmark::stopTracing();
      statistics = traceStatistics();
    }

    rusage usage{};
    // The peak covers the whole process up to here, with the frames held in memory and both roads.
    getrusage(RUSAGE_SELF, &usage);

    // Only the synchronous road's counters are used. What the three stages leave of its total is
    // reported as regions and tracking: 12 ms a frame with 9 ms in stages leaves 3.
    const std::int64_t stagesNs = sync.detectNs + sync.cornersNs + sync.readNs;
    std::ostringstream json;
    json.precision(4);
    json << std::fixed << "{\"source\":" << bench::quoted(options.video.empty() ? "generated" : options.video)
         << ",\"frames\":" << n << ",\"width\":" << frames[0].cols << ",\"height\":" << frames[0].rows
         << ",\"fps_async\":" << static_cast<double>(n) / asyncSeconds
         << ",\"fps_sync\":" << static_cast<double>(n) / syncSeconds
         << ",\"latency_ms\":{\"p50\":" << percentile(latencies, 0.5) << ",\"p95\":" << percentile(latencies, 0.95)
         << "},\"stage_ms_per_frame\":{\"detection\":" << ms(sync.detectNs, n)
         << ",\"corners_and_warp\":" << ms(sync.cornersNs, n) << ",\"types_and_text\":" << ms(sync.readNs, n)
         << ",\"regions_and_tracking\":" << ms(syncNs - stagesNs, n) << "},\"peak_memory_kb\":" << usage.ru_maxrss
         << ",\"tracks\":{\"sync\":" << syncTracks.size() << ",\"async\":" << asyncTracks.size() << ",\"texts\":[";
    // The texts listed are those of the synchronous road; the asynchronous one gives only its
    // count.
    for (std::size_t i = 0; i < syncTracks.size(); ++i)
      json << (i ? "," : "") << bench::quoted(syncTracks[i].fullText());
    json << "]}";
    if (!options.trace.empty()) {
      json << ",\"trace\":{\"file\":" << bench::quoted(options.trace) << ",\"statistics\":{" << statistics << "}}";
    }
    json << "}";
    std::cout << json.str() << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "tracking_cpu_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
