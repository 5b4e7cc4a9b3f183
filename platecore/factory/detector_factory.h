#pragma once

// The cross-module factory: name tables for reading results and the detectors' builder.

#include "api/cross_module_factory.h"
#include "factory/cross_module_countries.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ZorvanNumbers {

class DetectorFactoryImpl : public IDetectorFactory {
 public:
  DetectorFactoryImpl();
  // Frees the name copies, then the factory.
  void destroy() override;

  const char* getLastError() override;
  CrossModulePtr<IZorvanDetector> createDetector(std::int32_t rowStride, std::int32_t width, std::int32_t height,
                                                 bool multithreaded, bool reservedFlag, std::int32_t maxCandidates,
                                                 std::int32_t countryCount,
                                                 const std::int32_t* countryIndices) override;
  const char* const* getVehicleClassNames() const override { return classNames.data(); }
  const char* const* getBrandNames() const override { return brandNames.data(); }
  const char* const* getModelNames() const override { return modelNames.data(); }
  const char* const* getCountryCodes() const override { return countryCodes.data(); }

 private:
  std::string errorText;
  std::string lastErrorText;
  std::map<std::string, std::int32_t> brandIndex;
  std::vector<char*> brandNames;
  std::map<std::string, std::int32_t> modelIndex;
  std::vector<char*> modelNames;
  CrossModuleCountryTable countryTable;
  std::vector<const char*> countryCodes;
  std::map<std::int32_t, std::int32_t> classIndex;
  std::vector<char*> classNames;
};

// A zero-terminated copy of `text` that the factory frees in destroy.
char* copyName(const std::string& text);

}  // namespace ZorvanNumbers
