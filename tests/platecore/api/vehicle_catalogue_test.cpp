#include "api/vehicle_info.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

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

}  // namespace
