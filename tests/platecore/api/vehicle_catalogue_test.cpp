#include "api/vehicle_info.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CatalogueFunction = std::vector<ZorvanNumbers::VehicleInfo> (*)();

// Both lists are exported free functions of libplatecore: a client finds them by their C++ names.
TEST(VehicleCatalogue, LibraryExportsBothLists) {
  void* lib = dlopen(PLATECORE_LIBRARY_PATH, RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
  const struct {
    const char* symbol;
    std::size_t rows;
  } exports[] = {
      {"_ZN13ZorvanNumbers35getPossibleVehiclesListOnQuadrangleEv", 1189},
      {"_ZN13ZorvanNumbers29getPossibleVehiclesListOnRectEv", 1434},
  };
  for (const auto& e : exports) {
    void* symbol = dlsym(lib, e.symbol);
    ASSERT_NE(symbol, nullptr) << e.symbol;
    const auto list = reinterpret_cast<CatalogueFunction>(symbol)();
    ASSERT_EQ(list.size(), e.rows) << e.symbol;
    EXPECT_EQ(list.front().brand, "Unknown");
  }
  dlclose(lib);
}

using BrandModelFunction = std::string (*)(const ZorvanNumbers::VehicleInfo*);

// brandModel is an exported member: a client built against the header alone links it by name.
TEST(VehicleCatalogue, LibraryExportsBrandModel) {
  void* lib = dlopen(PLATECORE_LIBRARY_PATH, RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
  void* symbol = dlsym(lib, "_ZNK13ZorvanNumbers11VehicleInfo10brandModelB5cxx11Ev");
  ASSERT_NE(symbol, nullptr) << dlerror();
  const auto brandModel = reinterpret_cast<BrandModelFunction>(symbol);
  const struct {
    ZorvanNumbers::VehicleInfo info;
    const char* text;
  } rows[] = {
      {{"Alfa Romeo", "Giulietta", 1}, "Alfa Romeo Giulietta"},
      {{"Suzuki", "Grand Vitara ", 1}, "Suzuki Grand Vitara "},
      {{"", "", 0}, " "},
  };
  for (const auto& row : rows) EXPECT_EQ(brandModel(&row.info), row.text);
  dlclose(lib);
}

}  // namespace
