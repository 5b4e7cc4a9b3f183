// The worker's console dialogue, driven through pipes with the fake NVML.

#include <gtest/gtest.h>

#include "engine_cache/gpu_engine_cache.h"
#include "worker_fixture.h"

namespace cacheforge_test {
namespace {

// Compared character for character, trailing blanks included. Each cell is padded to 15
// characters, so "0. AM" is followed by 10 blanks and "10. CZ" by 9; the 49 countries fill nine
// rows of five and a last row of four.
const std::string kCountryMenu = kSeparator +
                                 "Please choose the countries... \n"
                                 "0. AM          1. AR          2. AT          3. AZ          4. BE          \n"
                                 "5. BG          6. BN          7. BR          8. BY          9. CY          \n"
                                 "10. CZ         11. DE         12. CO         13. DK         14. EE         \n"
                                 "15. EG         16. ES         17. FI         18. FR         19. GE         \n"
                                 "20. GR         21. HR         22. HU         23. IE         24. IT         \n"
                                 "25. KG         26. KZ         27. LT         28. LU         29. LV         \n"
                                 "30. MD         31. MM         32. MT         33. MX         34. MY         \n"
                                 "35. NL         36. PE         37. PL         38. PT         39. RO         \n"
                                 "40. RU         41. SE         42. SI         43. SK         44. TJ         \n"
                                 "45. TM         46. UA         47. UZ         48. VN         \n";
// Kept apart from the menu because the warning about an empty choice repeats these lines without
// the menu.
const std::string kCountryInstructions =
    "   Enter the numbers of the countries, separated by enter:\n   Available choices: [0-48]\n"
    "   Enter -1 when you are done\n";
// Printed once for each word read at the country and device prompts, so the number of times it
// occurs in an expected text is the number of words consumed there.
const std::string kChoice = "Enter your choice: ";

bool startsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// The size is checked first because the subtraction would wrap around for a text shorter than the
// ending, and compare() would then throw.
bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(WorkerRun, WithoutDevicesOnlyTheVersionsAndTheMessageAreShown) {
  // The answer stays unread: without a device no question is asked.
  const ProgramRun result = run("y\n");
  EXPECT_EQ(result.out, kVersions + "No Nvidia devices has been detected!!!\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(fs::is_empty(cacheRoot_)) << "the cache root is not consulted";
  // The exact list also shows that the library is shut down on this early way out and that no
  // device is queried after the count.
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"nvmlInit_v2", "nvmlSystemGetCudaDriverVersion", "nvmlSystemGetDriverVersion 80",
                                      "nvmlDeviceGetCount_v2", "nvmlShutdown"}));
}

TEST_F(WorkerRun, WithoutAUsableCacheRootNoQuestionIsAskedAndTheMessageSaysWhy) {
  addDevice("Tesla T4", kEmulatedUuid, 8ull << 30);
  const fs::path file = dir_ / "a file";
  std::ofstream(file.string()) << "x";
  const std::string table = kVersions + kTableHeading + "   0. [Tesla T4] [" + kEmulatedUuid + "] [8.6] [8192.00]\n";
  // Builds the expected message for a root that is set but unusable; the path must come back
  // exactly as it was given.
  const auto setTo = [](const fs::path& root, const std::string& problem) {
    return "GPU_CACHE_DIR is set to \"" + root.string() + "\", which " + problem +
           ".\n   Please set GPU_CACHE_DIR to an existing directory.\n";
  };
  // An unset and an empty variable share one message. In the last case a regular file stands where
  // a directory is needed, which the system reports differently from a missing entry, yet the
  // worker must still say that it does not exist.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, kNoCacheRoot},
      {"", kNoCacheRoot},
      {(dir_ / "missing").string(), setTo(dir_ / "missing", "does not exist")},
      {file.string(), setTo(file, "is not a directory")},
      {(file / "below").string(), setTo(file / "below", "does not exist")},
  };
  for (const auto& [root, message] : cases) {
    SCOPED_TRACE(root.value_or("unset"));
    environment_["GPU_CACHE_DIR"] = root;
    const ProgramRun result = run("y\ny\n");
    // Equality, not just a matching start: the device table is still shown, but neither question
    // follows, although answers are waiting in the input.
    EXPECT_EQ(result.out, table + message);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(calls().back(), "nvmlShutdown");
  }
  // The worker must not create the directory it was pointed to, nor fall back to the fixture's own
  // cache root.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_TRUE(fs::is_empty(cacheRoot_));
}

// The line expected for a rejected entry. The largest number depends on the prompt: 48 for the
// countries, 0 for the device when only one is listed.
std::string ignored(const std::string& entry, int largest) {
  return "   \"" + entry + "\" is not one of the available choices [0-" + std::to_string(largest) +
         "]; it is ignored\n";
}

// The country entry takes only the numbers shown, each a whole word, and ends only with a country
// chosen: a word, a number with more after it, 49 and 50 choose nothing and are said to be ignored,
// and -1 then warns again.
TEST_F(WorkerRun, TheCountryEntryCannotEndWithoutAShownCountry) {
  addDevice("Tesla T4", kEmulatedUuid);
  // A looser parser would find a country in several of these: 0x28 and 4e1 are both 40 in other
  // notations, and 40abc begins with 40. 2147483648 is one more than a 32-bit int can hold.
  const std::vector<std::string> notNumbers = {"abc", "0x28", "4e1", "40abc", "2147483648", "--1"};
  // The input mixes blanks and newlines on purpose, since either one separates entries. +40 counts
  // as 40, so it is the entry that finally lets -1 end the list.
  const ProgramRun result = run("y\nn\nabc 0x28 4e1\n40abc 2147483648 --1\n-1\n49\n50 -1\n+40\n-1\n0\n");
  const std::string warning = "   You haven't choose any countries!\n" + kCountryInstructions;
  std::string expected = question("lpr") + question("vehicle") + kCountryMenu + kCountryInstructions;
  for (const std::string& word : notNumbers) expected += kChoice + ignored(word, 48);
  // In order: -1 warns, 49 and 50 are ignored, -1 warns again, +40 is taken silently, -1 ends the
  // list, and 0 picks the device.
  expected += kChoice + warning + kChoice + ignored("49", 48) + kChoice + ignored("50", 48) + kChoice + warning +
              kChoice + kChoice + devicePrompt(0) + kChoice + kCachingStarted;
  // The comparison starts at the first question and ends with the caching line; the table before
  // it and the build's failure after it are covered by other tests.
  const std::size_t start = result.out.find(question("lpr"));
  ASSERT_NE(start, std::string::npos) << result.out;
  EXPECT_EQ(result.out.substr(start, expected.size()), expected);
}

// Plate recognition with the country menu, then a build that fails: the whole console, exactly.
TEST_F(WorkerRun, LprDialogueWithTheCountryMenuToAFailingBuild) {
  // 1400 MB is 1400 * 1048576 = 1468006400 bytes, and this is 65 fewer. The table rounds it to
  // 1400.00, and the low-memory lines are still expected.
  addDevice("Tesla T4", kEmulatedUuid, 1468006335);  // just below 1400 MB
  // Both "no", then "maybe" answers yes after passing over x, m and a, its "be" is passed over and "N"
  // answers the vehicle question; a first -1 warns, 3, 3, 40 are taken; the device prompt skips a
  // word and 1.
  const ProgramRun result = run("n\nn\nx maybe\nN\n-1\n3\n3 40\n-1\nabc\n1\n0\n");
  // After the warning come four choices, for 3, 3, 40 and the closing -1; the repeated 3 draws no
  // message.
  const std::string expected =
      kVersions + kTableHeading + "   0. [Tesla T4] [" + kEmulatedUuid + "] [8.6] [1400.00]\n" + question("lpr") +
      question("vehicle") + question("lpr") + question("vehicle") + kCountryMenu + kCountryInstructions + kChoice +
      "   You haven't choose any countries!\n" + kCountryInstructions + kChoice + kChoice + kChoice + kChoice +
      devicePrompt(0) + kChoice + ignored("abc", 0) + kChoice + ignored("1", 0) + kChoice +
      "   Only 1400.00 MB are available on this device.\n   This may fail...\n"
      "   Please free more VRAM or pick another device...\n" +
      kCachingStarted;
  // An assertion that stops the test, because substr() below would throw if the output were
  // shorter than the expected start.
  ASSERT_TRUE(startsWith(result.out, expected)) << result.out;
  // No networks in ./ZorvanSdk: the first build fails, and the run with it.
  EXPECT_EQ(
      result.out.substr(expected.size()),
      "runtime_error: File not found: " + (dir_ / "ZorvanSdk/ZorvanNetworks/onnx/four_points.onnx").string() + "\n");
  EXPECT_NE(result.exitCode, 0);
  EXPECT_EQ(calls().back(), "nvmlShutdown");
  EXPECT_FALSE(fs::exists(cacheRoot_ / "zorvan")) << "the run's empty directories are taken away";
}

TEST_F(WorkerRun, VehicleAloneAsksNoCountries) {
  addDevice("Tesla T4", kEmulatedUuid);
  // Both answers stand on one line, which shows that the questions read word by word and not line
  // by line.
  const ProgramRun result = run("n y\n0\n");
  EXPECT_TRUE(startsWith(result.out, kVersions + kTableHeading + "   0. [Tesla T4] [" + kEmulatedUuid +
                                         "] [8.6] [8192.00]\n" + question("lpr") + question("vehicle") +
                                         devicePrompt(0) + kChoice + kCachingStarted))
      << result.out;
}

// Devices are added at NVML indexes 0, 1 and 2 and listed in reverse, so the number to type is not
// the NVML index: entry 2 is Device A at index 0, the one with the emulated device's UUID.
TEST_F(WorkerRun, SeveralDevicesAreListedFromTheHighestNvmlIndex) {
  addDevice("Device A", kEmulatedUuid, 8589934592ull);
  // 64 bytes short of 1400 MB, which the table rounds to 1400.00.
  addDevice("Device B", "GPU-11111111-2222-3333-4444-555555555555", 1468006336ull);
  // With its terminating null this name fills the 64 bytes that the worker passes to
  // nvmlDeviceGetName, so the longest possible name must come through uncut. A size of 0 must
  // print as 0.00.
  addDevice(std::string(63, 'N'), "GPU-66666666-7777-8888-9999-000000000000", 0);
  // Here y and n answer the two questions, -1 warns, 3 is taken, -1 ends the countries and 2 picks
  // the device.
  const ProgramRun result = run("y n -1 3 -1\n2\n");
  const std::string expected = kVersions + kTableHeading + "   0. [" + std::string(63, 'N') +
                               "] [GPU-66666666-7777-8888-9999-000000000000] [8.6] [0.00]\n"
                               "   1. [Device B] [GPU-11111111-2222-3333-4444-555555555555] [8.6] [1400.00]\n"
                               "   2. [Device A] [" +
                               kEmulatedUuid + "] [8.6] [8192.00]\n" + question("lpr") + question("vehicle") +
                               kCountryMenu + kCountryInstructions + kChoice +
                               "   You haven't choose any countries!\n" + kCountryInstructions + kChoice + kChoice +
                               devicePrompt(2) + kChoice + kCachingStarted;
  EXPECT_TRUE(startsWith(result.out, expected)) << result.out;
  const std::vector<std::string> log = calls();
  // Skips the three calls before the count (initialisation and the two versions) and takes the
  // next 13: the count, then four calls for each of three devices. A changed call order in the
  // worker means adjusting these offsets.
  const std::vector<std::string> enumeration(log.begin() + 3, log.begin() + 16);
  EXPECT_EQ(enumeration,
            (std::vector<std::string>{
                "nvmlDeviceGetCount_v2", "nvmlDeviceGetHandleByIndex_v2 2", "nvmlDeviceGetName 2 64",
                "nvmlDeviceGetUUID 2 80", "nvmlDeviceGetCudaComputeCapability 2", "nvmlDeviceGetHandleByIndex_v2 1",
                "nvmlDeviceGetName 1 64", "nvmlDeviceGetUUID 1 80", "nvmlDeviceGetCudaComputeCapability 1",
                "nvmlDeviceGetHandleByIndex_v2 0", "nvmlDeviceGetName 0 64", "nvmlDeviceGetUUID 0 80",
                "nvmlDeviceGetCudaComputeCapability 0"}));
}

// A listed device that CUDA does not see (here: the product worker on a machine without a GPU).
TEST_F(WorkerRun, ADeviceCudaDoesNotSeeEndsTheRun) {
  addDevice("Tesla T4", kEmulatedUuid);
  const ProgramRun result = run("y\nn\n5\n-1\n0\n", CACHEFORGE_WORKER);
  // The failure comes right after the device is chosen, where the caching line would otherwise
  // stand.
  EXPECT_TRUE(endsWith(result.out, devicePrompt(0) + kChoice + "runtime_error: No such device in the system.\n"))
      << result.out;
  EXPECT_EQ(result.exitCode, 1);
}

// Each prompt reaches the pipe before the worker waits for its answer.
TEST_F(WorkerRun, EveryPromptIsOnThePipeBeforeTheWorkerWaits) {
  addDevice("Tesla T4", kEmulatedUuid);
  run("");  // writes the configuration and the environment
  Conversation worker(CACHEFORGE_WORKER_EMULATED, environment_, dir_);
  for (const auto& [prompt, answer] : {std::pair<std::string, std::string>{question("lpr"), "y\n"},
                                       {question("vehicle"), "y\n"},
                                       {kCountryInstructions + kChoice, "7\n"},
                                       {kChoice, "-1\n"},
                                       {devicePrompt(0) + kChoice, "0\n"}}) {
    // If the prompt does not come, waitFor() gives up after its 20 seconds of silence and the test
    // stops here with the output so far, instead of hanging.
    ASSERT_TRUE(worker.waitFor(prompt)) << worker.seen();
    worker.say(answer);
  }
  // finish() closes the input and returns the whole output, including what waitFor() has already
  // read.
  EXPECT_NE(worker.finish().out.find(kCachingStarted), std::string::npos);
}

// The chosen kind's cache that disagrees with its verification file goes before the build; a failed
// build leaves the valid cache of the other kind alone.
TEST_F(WorkerRun, AFailedRunKeepsTheOtherKindsValidCache) {
  addDevice("Tesla T4", kEmulatedUuid);
  for (const char* kind : {"lpr", "vehicle"}) {
    fs::create_directories(versionDir() / kind);
    // The file is written before its directory is stamped, so both kinds start out valid.
    std::ofstream((versionDir() / kind / "engine").string()) << kind;
    LprZorvan::WriteVerificationFile(versionDir() / kind);
  }
  // Changed after stamping, so the content no longer matches the recorded digest and the lpr cache
  // is invalid.
  std::ofstream((versionDir() / "lpr" / "engine").string()) << "changed";
  const ProgramRun result = run("y\nn\n40\n-1\n0\n");
  // Cuts the output at the last failure line and checks that the caching line comes directly
  // before it, so the run got as far as the build.
  EXPECT_TRUE(endsWith(result.out.substr(0, result.out.rfind("runtime_error: ")), kCachingStarted)) << result.out;
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_FALSE(fs::exists(versionDir() / "lpr"));
  EXPECT_TRUE(LprZorvan::CacheDirectoryMatches(versionDir() / "vehicle"));
  EXPECT_TRUE(fs::exists(versionDir() / "vehicle" / "engine"));
}

// One row of the failure table: the NVML function made to fail, the status it returns, the
// worker's own message, and the description of that status which follows it.
struct NvmlFailure {
  const char* function;
  int status;
  const char* message;
  const char* text;
};

TEST_F(WorkerRun, EveryNvmlFailureEndsTheRunWithItsMessage) {
  // The messages are matched to the letter; the one for the compute capability has no full stop.
  const NvmlFailure failures[] = {
      {"nvmlSystemGetCudaDriverVersion", 3, "Unable to get CUDA driver version.", "Not Supported"},
      {"nvmlSystemGetDriverVersion", 2, "Unable to get Nvidia driver version.", "Invalid Argument"},
      {"nvmlDeviceGetCount_v2", 999, "Unable to get GPU count.", "Unknown Error"},
      {"nvmlDeviceGetHandleByIndex_v2", 15, "Unable to get GPU handle.", "GPU is lost"},
      {"nvmlDeviceGetName", 1, "Unable to get device name.", "Uninitialized"},
      {"nvmlDeviceGetUUID", 3, "Unable to get device uuid.", "Not Supported"},
      {"nvmlDeviceGetCudaComputeCapability", 3, "Unable to get CUDA compute capability", "Not Supported"},
      {"nvmlDeviceGetMemoryInfo", 3, "Unable to get memory information.", "Not Supported"},
  };
  addDevice("Tesla T4", kEmulatedUuid);
  const std::vector<std::string> baseConfig = config_;
  for (const NvmlFailure& failure : failures) {
    SCOPED_TRACE(failure.function);
    // Starts again from the configuration with just the device, so that the failure set for the
    // previous row does not carry over.
    config_ = baseConfig;
    failCall(failure.function, failure.status);
    // The log must hold the calls of this run alone, or the shutdowns counted below would include
    // those of earlier rows.
    fs::remove(dir_ / "nvml.log");
    const ProgramRun result = run("y\nn\n40\n-1\n0\n");
    // The first row gives "runtime_error: Unable to get CUDA driver version.; code: 3; MSG: Not
    // Supported", ended by two newlines.
    const std::string line = std::string("runtime_error: ") + failure.message +
                             "; code: " + std::to_string(failure.status) + "; MSG: " + failure.text + "\n\n";
    // Guards the subtraction in the next line, which would wrap around for a shorter output.
    ASSERT_GE(result.out.size(), line.size());
    EXPECT_EQ(result.out.substr(result.out.size() - line.size()), line);
    EXPECT_EQ(result.exitCode, 1);
    const std::vector<std::string> log = calls();
    // Exactly one shutdown, and as the last call: the error text has to be fetched while the
    // library is still initialised.
    EXPECT_EQ(std::count(log.begin(), log.end(), "nvmlShutdown"), 1);
    EXPECT_EQ(log.back(), "nvmlShutdown");
    EXPECT_FALSE(fs::exists(cacheRoot_ / "zorvan"));
  }
}

TEST_F(WorkerRun, FailedInitialisationNeverShutsDown) {
  addDevice("Tesla T4", kEmulatedUuid);
  failCall("nvmlInit_v2", 9);
  const ProgramRun result = run("");
  EXPECT_EQ(result.out, "runtime_error: Unable to initialize NVML.; code: 9; MSG: Driver Not Loaded\n\n");
  EXPECT_EQ(result.exitCode, 1);
  // Only the error text is asked for after the failure. nvmlShutdown belongs to a successful
  // initialisation, so it must not appear.
  EXPECT_EQ(calls(), (std::vector<std::string>{"nvmlInit_v2", "nvmlErrorString 9"}));
}

// The normal output is already complete when the shutdown fails, so the failure line follows it
// and turns the exit code from 0 into 1.
TEST_F(WorkerRun, FailedShutdownAtTheEndIsTheRunsFailure) {
  failCall("nvmlShutdown", 3);
  const ProgramRun result = run("");
  EXPECT_EQ(result.out, kVersions + "No Nvidia devices has been detected!!!\n" +
                            "runtime_error: Unable to shutdown NVML.; code: 3; MSG: Not Supported\n\n");
  EXPECT_EQ(result.exitCode, 1);
}

TEST_F(WorkerRun, EndOfInputEndsTheDialogueWithoutRemovingAnything) {
  addDevice("Tesla T4", kEmulatedUuid);
  fs::create_directories(versionDir() / "vehicle");
  std::ofstream((versionDir() / "vehicle" / "car_detector.engine").string()) << "engine";
  // A valid stamped cache, so losing either of its two files would show that the worker had
  // started to change things.
  LprZorvan::WriteVerificationFile(versionDir() / "vehicle");
  // The inputs run out at different points: at the first question, at the vehicle question asked
  // for the second time, in the country list after one country, and at the device prompt with
  // vehicle already chosen.
  for (const char* input : {"", "n\nn\nn\n", "y\nn\n3\n", "n\ny\n"}) {
    SCOPED_TRACE(input);
    const ProgramRun result = run(input);
    // Running out of input counts as a normal end, not as a failure, and NVML is still shut down.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.find("runtime_error"), std::string::npos);
    EXPECT_EQ(calls().back(), "nvmlShutdown");
    EXPECT_TRUE(fs::exists(versionDir() / "vehicle" / "car_detector.engine"));
    EXPECT_TRUE(fs::exists(versionDir() / "vehicle" / "verificationFile.kqvf"));
  }
}

}  // namespace
}  // namespace cacheforge_test
