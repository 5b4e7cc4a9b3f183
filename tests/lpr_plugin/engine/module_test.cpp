/*
 * Checks the life of the plugin's single module and the detectors it makes. InitializeModule takes
 * the logger and the target enumerator factory from the host services, GetModule gives the module
 * until FinalizeModule drops it, and the module creates detectors by type name. The module is
 * global state shared by the tests, so each test has to end with it finalized.
 */
#include "module.h"

#include <gtest/gtest.h>

#include "fake_platecore.h"
#include "zkt8_test/zkt8_test.h"

using namespace ZKT8;

namespace {

class ModuleTest : public ::testing::Test {
 protected:
  // Runs after each test and before the fakes are destroyed, so the module does not outlive the
  // services it was given. It does no harm when nothing was initialized.
  void TearDown() override { FinalizeModule(); }
  Zkt8Test::FakeLogger logger{0};
  Zkt8Test::FakeTargetEnumeratorFactory factory;
  Zkt8Test::FakeHostServices services;
  Zkt8Test::FakeEventSink sink;
};

TEST_F(ModuleTest, InitializeGetFinalize) {
  EXPECT_EQ(GetModule(), nullptr);
  FinalizeModule();  // nothing to do
  EXPECT_EQ(InitializeModule(nullptr, "/plugin"), InvalidArgument);
  EXPECT_EQ(InitializeModule(&services, nullptr), InvalidArgument);
  // A null argument is refused before the host is asked for a service.
  EXPECT_TRUE(services.Requests().empty());
  EXPECT_EQ(InitializeModule(&services, "/plugin"), InvalidArgument);  // no logger
  EXPECT_TRUE(logger.Entries().empty());

  services.Offer<ILogger>(&logger);
  EXPECT_EQ(InitializeModule(&services, "/plugin"), InvalidArgument);
  EXPECT_TRUE(logger.HasMessage("Could not obtain ITargetEnumeratorFactory from service provider"));

  services.Offer<Analytics::ITargetEnumeratorFactory>(&factory);
  // The failed attempts left no module behind, or this would answer AlreadyInitialized.
  EXPECT_EQ(InitializeModule(&services, "/plugin"), Ok);
  EXPECT_TRUE(logger.HasMessage("LprZorvan::Module was created"));
  EXPECT_EQ(logger.Entries().back().function, "InitializeModule");
  ASSERT_NE(GetModule(), nullptr);
  EXPECT_EQ(InitializeModule(&services, "/plugin"), AlreadyInitialized);
  EXPECT_TRUE(logger.HasMessage("Trackloom::CModule already was initialized"));
  FinalizeModule();
  EXPECT_EQ(GetModule(), nullptr);
}

TEST_F(ModuleTest, CreatedLineOnlyAtHostLevelZero) {
  services.Offer<ILogger>(&logger);
  services.Offer<Analytics::ITargetEnumeratorFactory>(&factory);
  logger.SetLogLevel(1);
  EXPECT_EQ(InitializeModule(&services, "/plugin"), Ok);
  EXPECT_TRUE(logger.Entries().empty());
}

TEST_F(ModuleTest, DetectorsByTypeName) {
  services.Offer<ILogger>(&logger);
  services.Offer<Analytics::ITargetEnumeratorFactory>(&factory);
  ASSERT_EQ(InitializeModule(&services, "/plugin"), Ok);
  auto* module = QueryContractAs<Analytics::IModule>(GetModule());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->QueryContract("struct ZKT8::Analytics::IDetector"), nullptr);
  EXPECT_EQ(module->QueryContract(nullptr), nullptr);

  for (const char* type : {"LprDetector_Zorvan", "LprDetector_ZorvanParking", "LprDetector_ZorvanArchive"}) {
    // The third argument may be null but the sink may not, as the end of the test shows. The
    // caller ends the detector's life with Destroy.
    Analytics::IDetector* detector = module->CreateDetector(type, &sink, nullptr);
    ASSERT_NE(detector, nullptr) << type;
    detector->Destroy();
  }
  // Names must match exactly: other case, a trailing space and a bare prefix are refused.
  for (const char* type : {"lprdetector_zorvan", "LprDetector_Zorvan ", "LprDetector"}) {
    logger.Clear();
    EXPECT_EQ(module->CreateDetector(type, &sink, nullptr), nullptr);
    EXPECT_TRUE(logger.HasMessage(std::string("Detector '") + type + "' is not supported"));
    EXPECT_EQ(logger.Entries().back().function, "LprZorvan::Module::CreateDetector");
  }
  logger.Clear();
  EXPECT_EQ(module->CreateDetector("LprDetector_Zorvan", nullptr, nullptr), nullptr);
  EXPECT_EQ(module->CreateDetector(nullptr, &sink, nullptr), nullptr);
  EXPECT_EQ(logger.Messages(), (std::vector<std::string>{"invalid arguments", "invalid arguments"}));
}

}  // namespace
