/*
 * Loads the built library at run time and checks that it exports the NvOptimusEnablementCuda
 * symbol with the value 1.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

TEST(GpuPreference, LibraryExportsOptimusValueOne) {
  void* lib = dlopen(PLATECORE_LIBRARY_PATH, RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
  const auto* value = static_cast<const std::uint32_t*>(dlsym(lib, "NvOptimusEnablementCuda"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, 1u);
  dlclose(lib);
}
