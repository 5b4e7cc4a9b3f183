/*
 * Serves clients in other modules with plain C name arrays and with detectors. The constructor
 * fills each array together with the map that turns a name or class into its position there, so
 * the numbers in results and the arrays agree. Refused requests collect as text until getLastError
 * takes them. Names and factory are released together through destroy.
 */
#include "factory/detector_factory.h"

#include "api/enums.h"
#include "api/global_logger.h"
#include "factory/zorvan_vehicle_detector.h"
#include "api/vehicle_catalogue.h"

#include <cstring>

namespace ZorvanNumbers {
namespace {

// Adds `name` to the index and the name array when it is new.
void indexName(const std::string& name, std::map<std::string, std::int32_t>& index, std::vector<char*>& names) {
  // A repeated name keeps its first index. The index is taken from the size before the append, so
  // it equals the name's place in the array.
  if (index.count(name) != 0) return;
  index.emplace(name, static_cast<std::int32_t>(names.size()));
  names.push_back(copyName(name));
}

}  // namespace

char* copyName(const std::string& text) {
  // One byte more for the terminating zero; the array form of new needs the delete[] in destroy.
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

DetectorFactoryImpl::DetectorFactoryImpl() : countryTable(crossModuleCountryTable()) {
  for (const VehicleInfo& row : getPossibleVehiclesListOnQuadrangle()) {
    indexName(row.brand, brandIndex, brandNames);
    indexName(row.model, modelIndex, modelNames);
  }
  // A null pointer ends each array, so a client can walk it without a count; it is added after the
  // indexing and has no index of its own.
  brandNames.push_back(nullptr);
  modelNames.push_back(nullptr);
  // These point into the strings of countryTable rather than to copies, so the table must not
  // change afterwards, and destroy does not free them.
  for (const auto& row : countryTable) countryCodes.push_back(row.second.c_str());
  countryCodes.push_back(nullptr);
  const char* classes[] = {"Unknown", "Car", "Truck", "Bus", "LightCommercialVehicle", "Motorcycle"};
  for (std::int32_t id = 0; id < 6; ++id) {
    // The class id is also its position in the name array.
    classIndex.emplace(id, id);
    classNames.push_back(copyName(classes[id]));
  }
  classNames.push_back(nullptr);
}

void DetectorFactoryImpl::destroy() {
  // The closing null in each array is harmless to delete[].
  for (std::vector<char*>* names : {&brandNames, &modelNames, &classNames}) {
    for (char* name : *names) delete[] name;
    names->clear();
  }
  // Requires a factory made with new; no member may be touched after this.
  delete this;
}

// Hands over the messages gathered since the last call, each led by a newline, and clears them, so
// an immediate second call gives an empty string. The returned pointer lasts until the next call.
const char* DetectorFactoryImpl::getLastError() {
  lastErrorText = std::move(errorText);
  errorText.clear();
  return lastErrorText.c_str();
}

// Checks the image layout and each country index before building anything, so one bad index
// refuses the whole request.
CrossModulePtr<IZorvanDetector> DetectorFactoryImpl::createDetector(std::int32_t rowStride, std::int32_t width,
                                                                    std::int32_t height, bool multithreaded,
                                                                    bool /*reservedFlag*/, std::int32_t maxCandidates,
                                                                    std::int32_t countryCount,
                                                                    const std::int32_t* countryIndices) {
  // Logged, kept for getLastError, and no detector.
  auto refuse = [this](const std::string& message) {
    GlobalLogger::logMessage(0, message);
    errorText += "\n" + message;
    return CrossModulePtr<IZorvanDetector>();
  };
  // setImage reads `height` rows of `width` bytes, `rowStride` apart, from the client's image.
  if (width <= 0 || height <= 0 || rowStride < width)
    return refuse("Image of " + std::to_string(width) + "x" + std::to_string(height) + " with row stride " +
                  std::to_string(rowStride) + " cannot be read");
  std::vector<PlateCountry> countries;
  // A count of zero or less leaves the country list empty without reading the array.
  for (std::int32_t i = 0; i < countryCount; ++i) {
    // A missing array with a positive count yields -1 and is refused below like any index out of
    // range.
    const std::int32_t index = countryIndices == nullptr ? -1 : countryIndices[i];
    if (index < 0 || static_cast<std::size_t>(index) >= countryTable.size())
      return refuse("Country index " + std::to_string(index) + " is outside 0 to " +
                    std::to_string(countryTable.size() - 1));
    countries.push_back(countryTable[static_cast<std::size_t>(index)].first);
  }
  CrossModuleTables tables{brandIndex, modelIndex, countryTable, classIndex};
  return CrossModulePtr<IZorvanDetector>(
      new ZorvanVehicleDetector(rowStride, width, height, multithreaded, maxCandidates, countries, std::move(tables)));
}

}  // namespace ZorvanNumbers

// C linkage keeps the exported name unmangled, so a client can look it up at run time.
extern "C" PLATECORE_API void CreateZorvanDetectorFactory(
    ZorvanNumbers::CrossModulePtr<ZorvanNumbers::IDetectorFactory>& factory) {
  factory.reset(new ZorvanNumbers::DetectorFactoryImpl());
}
