// single_still_bench: RecognizerSingle and RecognizerSingleFast over still images, side by side in one run.
// Prints one JSON line per recogniser (median and 95th percentile ms per still, the median CPU time of the
// process per still over all its threads, plates read right) and, with
// --readings FILE, every reading (still, recogniser, country, two lines, text) for comparing two builds.
//
//   single_still_bench --networks DIR --stills DIR [--backend opencv|synet] [--threads N] [--repeat N]
//                      [--readings FILE]
//
// The stills folder holds stills.tsv: file, text, kind, type, country, two lines, one still a line.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <opencv2/imgcodecs.hpp>

#include "api/recognition_factory.h"

using namespace ZorvanNumbers;

namespace {

// The networks and stills folders are required; an empty readings path means that no readings are
// written.
struct Options {
  std::string networks;
  std::string stills;
  std::string readings;
  NNPreferredBackend backend = NNPreferredBackend::OPENCV;
  int threads = 1;
  int repeat = 1;
};

// One row of the list: the expected reading and the picture. The kind and type columns are read
// but not kept.
struct Still {
  std::string file;
  std::string text;
  int country = 0;
  bool twoLine = false;
  cv::Mat image;
};

Options parse(int argc, char** argv) {
  Options o;
  // Options come as pairs of name and value, hence the step of two.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const std::string value = argv[i + 1];
    if (arg == "--networks") {
      o.networks = value;
    } else if (arg == "--stills") {
      o.stills = value;
    } else if (arg == "--readings") {
      o.readings = value;
    } else if (arg == "--backend") {
      o.backend = value == "synet" ? NNPreferredBackend::SYNET : NNPreferredBackend::OPENCV;
    } else if (arg == "--threads") {
      o.threads = std::stoi(value);
    } else if (arg == "--repeat") {
      // At least one pass is needed: the percentiles index into the measured times, and the
      // readings come from the first pass.
      o.repeat = std::max(1, std::stoi(value));
    } else {
      throw std::runtime_error("unknown option " + arg);
    }
  }
  if (o.networks.empty() || o.stills.empty()) throw std::runtime_error("--networks and --stills are required");
  return o;
}

std::vector<Still> loadStills(const std::string& folder) {
  std::ifstream in(folder + "/stills.tsv");
  std::vector<Still> stills;
  std::string line;
  while (std::getline(in, line)) {
    // Fields are split at white space, so a plate text must not contain any. A line that does not
    // give all six fields, such as a heading or an empty line, is passed over.
    std::istringstream fields(line);
    Still s;
    std::string kind;
    int type = 0, twoLine = 0;
    if (fields >> s.file >> s.text >> kind >> type >> s.country >> twoLine) {
      s.twoLine = twoLine != 0;
      // Loaded as one grey channel, because run hands the pixels over as FrameColor::GRAY.
      s.image = cv::imread(folder + "/" + s.file, cv::IMREAD_GRAYSCALE);
      // One unreadable picture stops the program, so that every result line covers the whole list.
      if (s.image.empty()) throw std::runtime_error("cannot read " + folder + "/" + s.file);
      stills.push_back(std::move(s));
    }
  }
  // run relies on this: it takes the front still for the size and needs at least one time.
  if (stills.empty()) throw std::runtime_error("no stills listed in " + folder + "/stills.tsv");
  return stills;
}

// User and system time of the whole process so far, in milliseconds.
double processCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Joins the two parts of a timeval: 2 s and 500000 microseconds give 2500 ms.
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Takes its own copy because nth_element reorders it. The index is rounded down: of 20 values, a
// share of 0.95 gives 18.05 and so the 19th smallest. The values must not be empty.
double percentile(std::vector<double> values, double share) {
  const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
  return values[index];
}

// Sends every still through one recogniser, repeat times over, and prints its line. Times are
// gathered over all passes, correctness and readings over the first only.
void run(const char* name, RecognizerType type, const std::shared_ptr<IInferenceEngine>& engine,
         const std::vector<Still>& stills, int repeat, std::ostream* readings) {
  auto recognizer = ZorvanRecognitionFactory::buildLicensePlateDetector(engine, 0, type, {});
  if (!recognizer) throw std::runtime_error(std::string("no recogniser ") + name);
  std::vector<double> ms;
  std::vector<double> cpuMs;
  int right = 0;
  // Counts on across passes, so no two frames of a run carry the same label; the first gets 1.
  std::uint64_t label = 0;
  for (int pass = 0; pass < repeat; ++pass) {
    for (const Still& still : stills) {
      // The frame is described by pointer, size and bytes per row; step[0] also covers rows that
      // end in padding.
      const Frame frame(still.image.data, still.image.cols, still.image.rows, still.image.step[0], FrameDevice::CPU,
                        FrameColor::GRAY, ++label);
      // The CPU clock is read outside the wall-clock span, so its system calls do not add to the
      // measured latency. With several threads at work the CPU time can exceed the wall time.
      const double cpuBefore = processCpuMs();
      const auto started = std::chrono::steady_clock::now();
      const std::vector<TrackResult> results = recognizer->processFrame(frame);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
      cpuMs.push_back(processCpuMs() - cpuBefore);
      // Further passes only add times; counting their plates too would multiply the score by the
      // number of passes.
      if (pass > 0) continue;
      for (const TrackResult& r : results) {
        // Text, country and number of lines must all agree; a right text with the wrong country
        // does not count.
        const bool exact = r.fullText() == still.text && static_cast<int>(r.plateCountry()) == still.country &&
                           r.doubleLine() == still.twoLine;
        right += exact ? 1 : 0;
        if (readings) {
          *readings << still.file << '\t' << name << '\t' << static_cast<int>(r.plateCountry()) << '\t'
                    << r.doubleLine() << '\t' << r.fullText() << '\n';
        }
      }
    }
  }
  // The size printed is that of the first still, whatever the others measure.
  std::printf(
      "{\"recognizer\":\"%s\",\"stills\":%zu,\"size\":\"%dx%d\",\"ms_p50\":%.1f,\"ms_p95\":%.1f,\"cpu_ms_p50\":%.1f,"
      "\"right\":%d}\n",
      name, stills.size(), stills.front().image.cols, stills.front().image.rows, percentile(ms, 0.5),
      percentile(ms, 0.95), percentile(cpuMs, 0.5), right);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options o = parse(argc, argv);
    const std::vector<Still> stills = loadStills(o.stills);
    // Both recognisers share this engine and the same pictures, so their lines differ by
    // recogniser and not by set-up. It is started before the first run and stopped after the
    // second.
    auto engine = ZorvanRecognitionFactory::buildInferenceEngine({PlateCountry::RU, PlateCountry::DE}, o.threads,
                                                                 o.networks, "", o.backend, 0, false);
    engine->start();
    std::unique_ptr<std::ofstream> readings;
    // Stays null when no file was asked for, which run takes as a sign to write no readings.
    if (!o.readings.empty()) readings = std::make_unique<std::ofstream>(o.readings);
    run("single_fast", RecognizerType::SINGLE_FAST, engine, stills, o.repeat, readings.get());
    run("single", RecognizerType::SINGLE, engine, stills, o.repeat, readings.get());
    engine->stop();
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "single_still_bench: " << error.what() << "\n";
    return 1;
  }
}
