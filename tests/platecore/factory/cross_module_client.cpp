// A client of the cross-module detector factory, built as a program of its own that sees only the four
// interfaces: it streams the sample video through a detector for Russian and German plates, asks for
// the vehicle of every plate it meets once, and checks that every plate of the ground truth was read.
// Every object it receives is released through destroy by its CrossModulePtr.
//
//   cross_module_client VIDEO TRUTH_JSON [FRAMES]
//
// Exit code 0 when every plate of the vehicles that appear within FRAMES was read exactly.

#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <json/json.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "api/cross_module_factory.h"

using namespace ZorvanNumbers;

namespace {

std::string utf8(const char16_t* text, int size) {
  std::string out;
  for (int i = 0; i < size && text[i] != 0; ++i) out.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
  return out;
}

int indexOf(const char* const* names, const std::string& name) {
  for (int i = 0; names[i] != nullptr; ++i) {
    if (name == names[i]) return i;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: cross_module_client VIDEO TRUTH_JSON [FRAMES]\n";
    return 2;
  }
  const int maxFrames = argc > 3 ? std::stoi(argv[3]) : 1 << 30;
  std::ifstream truthFile(argv[2]);
  Json::Value truth;
  Json::CharReaderBuilder reader;
  std::string errors;
  if (!Json::parseFromStream(reader, truthFile, &truth, &errors)) {
    std::cerr << "cannot read " << argv[2] << ": " << errors << "\n";
    return 2;
  }
  cv::VideoCapture video(argv[1]);
  if (!video.isOpened()) {
    std::cerr << "cannot open " << argv[1] << "\n";
    return 2;
  }
  const int width = static_cast<int>(video.get(cv::CAP_PROP_FRAME_WIDTH));
  const int height = static_cast<int>(video.get(cv::CAP_PROP_FRAME_HEIGHT));

  CrossModulePtr<IDetectorFactory> factory;
  CreateZorvanDetectorFactory(factory);
  CreateZorvanDetectorFactory(factory);  // the first factory is released by the handle
  const int countries[] = {indexOf(factory->getCountryCodes(), "RUS"), indexOf(factory->getCountryCodes(), "DEU")};
  const int badCountry[] = {50};
  if (factory->createDetector(width, width, height, false, false, 0, 1, badCountry)) {
    std::cerr << "a country index outside the table was accepted\n";
    return 1;
  }
  std::cout << "refused country 50:" << factory->getLastError() << "\n";

  // A padded row stride: the detector copies `width` bytes of each row.
  const int stride = width + 64;
  CrossModulePtr<IZorvanDetector> detector =
      factory->createDetector(stride, width, height, false, false, 0, 2, countries);
  if (!detector) {
    std::cerr << "no detector: " << factory->getLastError() << "\n";
    return 1;
  }
  std::map<std::int32_t, std::string> texts;  // track id -> latest text
  std::set<std::int32_t> askedVehicle;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(stride) * height, 0);
  cv::Mat frame;
  cv::Mat gray;
  int frames = 0;
  while (frames < maxFrames && video.read(frame)) {
    ++frames;
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
    for (int r = 0; r < height; ++r) std::copy(gray.ptr(r), gray.ptr(r) + width, buffer.data() + r * stride);
    detector->setImage(buffer.data(), static_cast<std::uint64_t>(frames));
    if (!detector->recognize()) std::cerr << "recognize: " << detector->getLastError() << "\n";
    for (int t = 0; t < detector->getResultCount(); ++t) {
      const DetectorTrackInfo info = detector->getResult(t);
      if (info.itemCount == 0) continue;
      const DetectorPlateItem item = detector->getResultItem(t, info.itemCount - 1);
      texts[info.trackId] = utf8(item.text, 16);
      if (askedVehicle.insert(info.trackId).second) {
        const VehicleDetectionResults vehicle = detector->detect(item.corners);
        if (vehicle.brand) {
          std::cout << "track " << info.trackId << " vehicle class " << vehicle.vehicleClass->getCode() << " make "
                    << factory->getBrandNames()[vehicle.brand->getCode()] << "\n";
        }
      }
    }
  }
  // The detector keeps its own tables: it outlives the factory.
  factory.reset();
  detector.reset();

  int missing = 0;
  for (const Json::Value& vehicle : truth["vehicles"]) {
    if (vehicle["first_frame"].asInt() + 80 > frames) continue;  // not in view long enough
    const std::string text = vehicle["text"].asString();
    bool read = false;
    for (const auto& track : texts) read = read || track.second == text;
    std::cout << (read ? "read   " : "MISSED ") << text << "\n";
    missing += read ? 0 : 1;
  }
  std::cout << frames << " frames, " << texts.size() << " tracks\n";
  return missing == 0 ? 0 : 1;
}
