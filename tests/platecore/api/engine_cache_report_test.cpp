#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The count of engine files that could not be saved is exported for the clients that must know.
TEST(EngineCacheReport, LibraryExportsTheCount) {
  void* lib = dlopen(PLATECORE_LIBRARY_PATH, RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
  void* symbol = dlsym(lib, "_ZN13ZorvanNumbers19engineFilesNotSavedEv");
  ASSERT_NE(symbol, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uint64_t (*)()>(symbol)(), 0u);  // nothing was built in this process
  dlclose(lib);
}

}  // namespace
