/*
 * Loads the built plugin as a host would, through its three exported functions, and takes it from
 * initialization to a working detector and back. The services are offered before initialize
 * receives them, and the detector is destroyed before finalize.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "zkt8/zkt8.h"
#include "zkt8_test/zkt8_test.h"

namespace {

TEST(PluginLibrary, HostLoadsItAndMakesADetector) {
  // RTLD_NOW makes an unresolved function symbol fail here instead of at its first call.
  void* library = dlopen(LPR_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto initialize = reinterpret_cast<ZKT8::InitializeModuleFunction>(dlsym(library, ZKT8::InitializeModuleExport));
  auto getModule = reinterpret_cast<ZKT8::GetModuleFunction>(dlsym(library, ZKT8::GetModuleExport));
  auto finalize = reinterpret_cast<ZKT8::FinalizeModuleFunction>(dlsym(library, ZKT8::FinalizeModuleExport));
  ASSERT_TRUE(initialize && getModule && finalize);

  Zkt8Test::FakeLogger logger(3);
  Zkt8Test::FakeTargetEnumeratorFactory factory;
  Zkt8Test::FakeHostServices services;
  services.Offer<ZKT8::ILogger>(&logger);
  services.Offer<ZKT8::Analytics::ITargetEnumeratorFactory>(&factory);
  ASSERT_EQ(initialize(&services, "/plugin"), ZKT8::Ok);
  auto* module = ZKT8::QueryContractAs<ZKT8::Analytics::IModule>(getModule());
  ASSERT_NE(module, nullptr);
  Zkt8Test::FakeEventSink sink;
  ZKT8::Analytics::IDetector* detector = module->CreateDetector("LprDetector_ZorvanParking", &sink, nullptr);
  ASSERT_NE(detector, nullptr);
  EXPECT_NE(ZKT8::QueryContractAs<ZKT8::Analytics::IMediaReceiver>(detector), nullptr);
  detector->Destroy();
  finalize();
  // After finalize the export still answers, but with null.
  EXPECT_EQ(getModule(), nullptr);
  // Not unloaded: the library's exit-time cleanup runs with the process.
}

}  // namespace
