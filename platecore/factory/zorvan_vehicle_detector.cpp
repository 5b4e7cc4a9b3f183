/*
 * Implements the cross-module detector around one grey image that is kept between calls. setImage
 * has to come first, since it allocates and fills the image that detect and recognize both pass on
 * as a Frame. detect returns class, brand and model scores for one quadrangle directly, whereas
 * recognize runs the plate tracker and stores its tracks for getResultCount, getResult and
 * getResultItem. Names, classes and countries leave as indices taken from the tables given at
 * construction. When recognize returns false, the reason waits in getLastError.
 */
#include "factory/zorvan_vehicle_detector.h"

#include "api/frame.h"
#include "factory/network_loading.h"
#include "inference/nn_list.h"
#include "plates/recognizer_tracking_cpu.h"
#include "vehicles/recognizer_brandmodel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ZorvanNumbers {
namespace {

// UTF-8 to UTF-16; a malformed byte becomes U+FFFD.
std::u16string utf16(const std::string& text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::uint32_t code = 0xFFFD;
    std::size_t length = 1;
    if (byte < 0x80) {
      code = byte;
    } else if ((byte & 0xE0) == 0xC0) {
      length = 2;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4;
    }
    if (length > 1) {
      // A sequence cut off by the end of the text gives one U+FFFD for its lead byte, and the
      // bytes after it are then examined on their own.
      if (i + length > text.size()) {
        length = 1;
      } else {
        // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for a length of
        // 2, 3 or 4. The bytes D0 90 give 0x10 here, and the loop makes it (0x10 << 6) | 0x10 =
        // 0x410.
        code = byte & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
          const auto next = static_cast<unsigned char>(text[i + k]);
          if ((next & 0xC0) != 0x80) {
            code = 0xFFFD;
            // Only the bytes before the offending one are consumed, so that byte is decoded next
            // as a possible start. k is at least 1, so the outer loop still advances.
            length = k;
            break;
          }
          code = (code << 6) | (next & 0x3F);
        }
      }
    }
    // A code above 0xFFFF needs a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives
    // 0xD83D and 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return out;
}

std::shared_ptr<NNList> synetEngine(bool multithreaded, const std::vector<PlateCountry>& countries,
                                    const std::string& networksDir) {
  return std::make_shared<NNList>(multithreaded ? 4 : 0, countries, networksDir, "", false, 0,
                                  NNPreferredBackend::SYNET);
}

}  // namespace

ZorvanVehicleDetector::ZorvanVehicleDetector(std::int32_t rowStride_, std::int32_t width_, std::int32_t height_,
                                             bool multithreaded, std::int32_t maxCandidates,
                                             const std::vector<PlateCountry>& countries, CrossModuleTables tables_)
    : rowStride(rowStride_), width(width_), height(height_), tables(std::move(tables_)) {
  const char* fromEnvironment = std::getenv("ZORVAN_NETWORKS");
  // An unset variable falls back to the current directory, while one that is set but empty is used
  // as it stands.
  const std::string networksDir = fromEnvironment != nullptr ? fromEnvironment : "./";
  auto plateEngine = synetEngine(multithreaded, countries, networksDir);
  // Loading here rather than at the first frame makes a model file that fails to load surface as
  // an exception from the constructor.
  loadPlateNets(*plateEngine);
  loadFourPointsNet(*plateEngine);
  // The two lists share no containers, so the four-point network is loaded once into each of them.
  auto vehicleEngine = synetEngine(multithreaded, countries, networksDir);
  loadFourPointsNet(*vehicleEngine);
  loadVehicleRecognizerNets(*vehicleEngine);
  plateRecognizer =
      std::make_unique<RecognizerTrackingCPU>(maxCandidates, std::vector<std::vector<cv::Point>>(), plateEngine);
  // The loader handed over finds its group already marked loaded in this engine, so calling it
  // again returns at once.
  vehicleRecognizer = std::make_unique<RecognizerBrandmodel>(vehicleEngine, loadVehicleRecognizerNets);
}

ZorvanVehicleDetector::ZorvanVehicleDetector(std::int32_t rowStride_, std::int32_t width_, std::int32_t height_,
                                             std::unique_ptr<IDetector> plateRecognizer_,
                                             std::unique_ptr<IVehicleRecognizer> vehicleRecognizer_,
                                             CrossModuleTables tables_)
    : plateRecognizer(std::move(plateRecognizer_)),
      vehicleRecognizer(std::move(vehicleRecognizer_)),
      rowStride(rowStride_),
      width(width_),
      height(height_),
      tables(std::move(tables_)) {}

// Ends in delete this, so the object must have been created with new and must not be touched after
// the call.
void ZorvanVehicleDetector::destroy() {
  plateRecognizer.reset();
  vehicleRecognizer.reset();
  delete this;
}

// Moves the pending text into lastErrorText, so the returned pointer stays valid until the next
// call of this method or the end of the object. Reading also clears the pending text: a second
// call in a row returns an empty string.
const char* ZorvanVehicleDetector::getLastError() {
  lastErrorText = std::move(errorText);
  errorText.clear();
  return lastErrorText.c_str();
}

bool ZorvanVehicleDetector::setImage(const std::uint8_t* pixels, std::uint64_t label) {
  if (image.empty()) image.create(height, width, CV_8UC1);
  // Goes row by row because source rows start rowStride bytes apart while the image has its own
  // step. With a positive stride the client's buffer must hold at least (height - 1) * rowStride +
  // width bytes.
  for (int r = 0; r < height; ++r) {
    std::memcpy(image.ptr(r), pixels + static_cast<std::ptrdiff_t>(r) * rowStride, static_cast<std::size_t>(width));
  }
  frameLabel = label;
  return true;
}

VehicleDetectionResults ZorvanVehicleDetector::detect(const std::int32_t* corners) {
  const Frame frame(image.data, image.cols, image.rows, image.step[0], FrameDevice::CPU, FrameColor::GRAY, 0);
  std::vector<ZNPoint> points;
  points.reserve(4);
  // corners holds eight numbers as x, y pairs: point 3, for example, is read from entries 6 and 7.
  for (int k = 0; k < 4; ++k) points.push_back(ZNPoint{corners[2 * k], corners[2 * k + 1]});
  const std::vector<VehicleCandidate> answer = vehicleRecognizer->recognizeBrandModelOnQuadrangle(
      frame, points, true, PlateCountry::RU, false, RussianNumberType{1});
  VehicleDetectionResults results;
  if (answer.empty()) return results;
  // A key missing from its table maps to index 0, so its score counts towards entry 0.
  auto indexOf = [](const auto& index, const auto& key) {
    const auto found = index.find(key);
    return found == index.end() ? 0 : found->second;
  };
  std::vector<float> classScores(tables.classIndex.size(), 0.0f);
  std::vector<float> brandScores(tables.brandIndex.size(), 0.0f);
  std::vector<float> modelScores(tables.modelIndex.size(), 0.0f);
  // Keeps the highest score per index when candidates share a class, brand or model: 0.6 and 0.3
  // for the same brand leave 0.6. An index outside the array is dropped, which also covers an
  // empty table.
  auto raise = [](std::vector<float>& scores, std::int32_t index, float score) {
    if (index >= 0 && static_cast<std::size_t>(index) < scores.size()) {
      scores[static_cast<std::size_t>(index)] = std::max(scores[static_cast<std::size_t>(index)], score);
    }
  };
  for (const VehicleCandidate& candidate : answer) {
    raise(classScores, indexOf(tables.classIndex, candidate.vehicle.vehicleClass), candidate.score);
    raise(brandScores, indexOf(tables.brandIndex, candidate.vehicle.brand), candidate.score);
    raise(modelScores, indexOf(tables.modelIndex, candidate.vehicle.model), candidate.score);
  }
  // The three codes come from the first candidate alone, while the score arrays cover all
  // candidates.
  const VehicleInfo& best = answer.front().vehicle;
  results.vehicleClass.reset(
      new DetectionResultImpl(indexOf(tables.classIndex, best.vehicleClass), std::move(classScores)));
  results.brand.reset(new DetectionResultImpl(indexOf(tables.brandIndex, best.brand), std::move(brandScores)));
  results.model.reset(new DetectionResultImpl(indexOf(tables.modelIndex, best.model), std::move(modelScores)));
  return results;
}

bool ZorvanVehicleDetector::recognize() {
  const Frame frame(image.data, image.cols, image.rows, image.step[0], FrameDevice::CPU, FrameColor::GRAY, frameLabel);
  plateRecognizer->processFrame(frame);
  // Tracks are gathered in a local list and moved into results at the very end, so a false return
  // leaves the results of the previous call in place.
  std::vector<StoredTrack> tracks;
  for (const UnfinalizedTrack& track : plateRecognizer->getUnfinalizedTracks()) {
    StoredTrack stored{};
    // Stays 0 when the country is not in the table; otherwise the first matching row gives the
    // index.
    std::int32_t countryIndex = 0;
    for (std::size_t i = 0; i < tables.countryTable.size(); ++i) {
      if (tables.countryTable[i].first == track.plateCountry()) {
        countryIndex = static_cast<std::int32_t>(i);
        break;
      }
    }
    stored.info = DetectorTrackInfo{track.trackId(), countryIndex, static_cast<std::int32_t>(track.plates().size())};
    const std::u16string text = utf16(track.fullText());
    // The length is counted in UTF-16 units, so a character stored as a surrogate pair takes two
    // of the 16. One text that is too long ends the whole call, not just its own track.
    if (text.size() > 16) {
      errorText += "\nBuffer size for plate text is not enough";
      return false;
    }
    for (const PlateResult& plate : track.plates()) {
      DetectorPlateItem item{};
      item.frameLabel = plate.frameLabel();
      item.quality = plate.quality();
      item.reliability = plate.reliability();
      // With any other number of points the corners keep their initial values.
      if (plate.points().size() == 4) {
        for (int k = 0; k < 4; ++k) {
          item.corners[2 * k] = plate.points()[static_cast<std::size_t>(k)].x;
          item.corners[2 * k + 1] = plate.points()[static_cast<std::size_t>(k)].y;
        }
      }
      // Every plate of a track carries the same text, that of the whole track. No terminator is
      // written, so a reader must cope with a text that uses all 16 units.
      std::copy(text.begin(), text.end(), item.text);
      stored.items.push_back(item);
    }
    tracks.push_back(std::move(stored));
  }
  results = std::move(tracks);
  return true;
}

std::int32_t ZorvanVehicleDetector::getResultCount() const { return static_cast<std::int32_t>(results.size()); }

DetectorTrackInfo ZorvanVehicleDetector::getResult(std::int32_t track) const {
  // An index out of range gives an all-zero record instead of an error, so callers should take
  // their bounds from getResultCount.
  if (track < 0 || track >= getResultCount()) return DetectorTrackInfo{0, 0, 0};
  return results[static_cast<std::size_t>(track)].info;
}

DetectorPlateItem ZorvanVehicleDetector::getResultItem(std::int32_t track, std::int32_t item) const {
  DetectorPlateItem empty{};
  // The track index is checked first because the item list is reached through it. Valid item
  // indices end below the plate count stored as the third number of the track's info.
  if (track < 0 || track >= getResultCount()) return empty;
  const std::vector<DetectorPlateItem>& items = results[static_cast<std::size_t>(track)].items;
  if (item < 0 || static_cast<std::size_t>(item) >= items.size()) return empty;
  return items[static_cast<std::size_t>(item)];
}

}  // namespace ZorvanNumbers
