// What the library reads on a folder of stills, for the comparison with the reading path in Python
// (models/lpr/pipeline.py): RecognizerSingleFast on OpenCV DNN over every image of STILLS_DIR/stills.tsv,
// one line per still: the file name, then each reported plate as TEXT/COUNTRY/LINES (LINES 1 or 2),
// tab-separated. With PLAIN_DIR it first writes the deciphered ONNX files of NETWORKS_DIR/onnx there.
//
//   models_library_readings STILLS_DIR NETWORKS_DIR OUT_TSV [PLAIN_DIR]
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "api/frame.h"
#include "api/recognition_factory.h"
#include "inference/enciphered_file.h"

using namespace ZorvanNumbers;

namespace {

bool writePlain(const std::filesystem::path& networks, const std::filesystem::path& plain) {
  std::filesystem::create_directories(plain);
  for (const auto& entry : std::filesystem::directory_iterator(networks / "onnx")) {
    if (entry.path().extension() != ".onnx") continue;
    const std::string bytes = decryptModelFile(entry.path().string());
    std::ofstream out(plain / entry.path().filename(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::cerr << "cannot write " << (plain / entry.path().filename()) << "\n";
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::cerr << "usage: " << argv[0] << " STILLS_DIR NETWORKS_DIR OUT_TSV [PLAIN_DIR]\n";
    return 2;
  }
  const std::filesystem::path stills = argv[1];
  try {
    if (argc == 5 && !writePlain(argv[2], argv[4])) return 1;
    std::ifstream in(stills / "stills.tsv");
    std::ofstream out(argv[3], std::ios::trunc);
    if (!in || !out) {
      std::cerr << "cannot read " << (stills / "stills.tsv") << " or write " << argv[3] << "\n";
      return 2;
    }
    auto engine = ZorvanRecognitionFactory::buildInferenceEngine({PlateCountry::RU, PlateCountry::DE}, 1, argv[2], "",
                                                                 NNPreferredBackend::OPENCV, 0, false);
    engine->start();
    auto recognizer = ZorvanRecognitionFactory::buildLicensePlateDetector(engine, 0, RecognizerType::SINGLE_FAST, {});
    std::uint64_t label = 0;
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string file;
      if (!(fields >> file)) continue;
      const cv::Mat image = cv::imread((stills / file).string(), cv::IMREAD_GRAYSCALE);
      if (image.empty()) {
        std::cerr << "cannot read " << (stills / file) << "\n";
        return 2;
      }
      const Frame frame(image.data, image.cols, image.rows, image.step[0], FrameDevice::CPU, FrameColor::GRAY, ++label);
      out << file;
      for (const TrackResult& r : recognizer->processFrame(frame)) {
        out << '\t' << r.fullText() << '/' << static_cast<int>(r.plateCountry()) << '/' << (r.doubleLine() ? 2 : 1);
      }
      out << '\n';
    }
    engine->stop();
  } catch (const std::exception& e) {
    std::cerr << argv[0] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
