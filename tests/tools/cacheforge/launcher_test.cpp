// The launcher: where it finds the worker, what the worker inherits, and the exit code it passes on.

#include <gtest/gtest.h>

#include "worker_fixture.h"

namespace cacheforge_test {
namespace {

// Reports what it was started with and ends with $STUB_EXIT, or by SIGTERM when that is "signal".
const char* const kStubWorker =
    "#!/bin/sh\n"
    "printf 'worker=%s\\nargs=%s\\npath=%s\\npwd=%s\\n' \"$0\" \"$#\" \"$PATH\" \"$(pwd)\"\n"
    "if [ \"$STUB_EXIT\" = signal ]; then kill -TERM $$; fi\n"
    "exit ${STUB_EXIT:-0}\n";

// Holds a copy of the launcher in a directory of its own, next to dir_ and not inside it, so a
// stub can be put beside the launcher, under ZorvanSdk or in dir_ independently.
class Launcher : public WorkerRun {
 protected:
  void SetUp() override {
    WorkerRun::SetUp();
    // Blanks and shell characters in every path.
    binDir_ = dir_.parent_path() / "tools & bin;$HOME dir";
    fs::create_directories(binDir_);
    launcher_ = binDir_ / "cacheforge";
    fs::copy_file(CACHEFORGE_LAUNCHER, launcher_);
    // A fixed PATH makes the path= line of the stub's report predictable.
    environment_["PATH"] = std::string("/usr/bin:/bin");
  }

  // The temporary stream closes at the end of its statement, so the script is complete on disk
  // before it is made executable and run.
  void placeStub(const fs::path& directory) {
    fs::create_directories(directory);
    const fs::path stub = directory / "cacheforge_worker";
    std::ofstream(stub.string()) << kStubWorker;
    fs::permissions(stub, fs::owner_all);
  }

  // The two arguments are there to be dropped: the stub reports its argument count, and report()
  // expects args=0.
  ProgramRun launch() { return runProgram(launcher_.string(), "", environment_, dir_, {"--ignored", "argument"}); }

  std::string report(const fs::path& worker, const std::string& path) const {
    return "worker=" + worker.string() + "\nargs=0\npath=" + path + "\npwd=" + dir_.string() + "\n";
  }

  fs::path binDir_;
  fs::path launcher_;
};

// Stubs are added from the last place searched to the first and none is removed, so each launch
// shows that the newest one wins over those already there.
TEST_F(Launcher, FindsTheWorkerBesideItselfFirstThenUnderZorvanSdkThenHere) {
  const std::string path = (dir_ / "ZorvanSdk").string() + ":" + dir_.string() + ":/usr/bin:/bin";
  placeStub(dir_);
  EXPECT_EQ(launch().out, report(dir_ / "cacheforge_worker", path));
  placeStub(dir_ / "ZorvanSdk");
  EXPECT_EQ(launch().out, report(dir_ / "ZorvanSdk" / "cacheforge_worker", path));
  placeStub(binDir_);
  const ProgramRun result = launch();
  EXPECT_EQ(result.out, report(binDir_ / "cacheforge_worker", path));
  EXPECT_EQ(result.exitCode, 0);
}

TEST_F(Launcher, EndsWithTheWorkersExitCode) {
  placeStub(binDir_);
  // A stub ended by SIGTERM (15) must give 128 + 15 = 143. Conversation::finish() applies the same
  // sum to a signalled child, so 143 is expected whether the launcher exits with it or dies by the
  // signal itself.
  for (const auto& [stubExit, expected] : {std::pair<std::string, int>{"7", 7}, {"255", 255}, {"signal", 143}}) {
    environment_["STUB_EXIT"] = stubExit;
    EXPECT_EQ(launch().exitCode, expected) << stubExit;
  }
}

TEST_F(Launcher, WithoutAPathTheWorkerGetsTheTwoDirectoriesAlone) {
  placeStub(binDir_);
  // No value unsets the variable. The expected path then ends without a colon, since an empty PATH
  // entry would mean the current directory.
  environment_["PATH"] = std::nullopt;
  EXPECT_EQ(launch().out, report(binDir_ / "cacheforge_worker", (dir_ / "ZorvanSdk").string() + ":" + dir_.string()));
}

TEST_F(Launcher, WithoutAWorkerItSaysSoAndFails) {
  const ProgramRun result = launch();
  EXPECT_EQ(result.exitCode, 127);
  EXPECT_TRUE(result.out.empty());
  // Conversation also exits with 127 when it cannot start the program at all; the worker's name on
  // standard error shows that the launcher itself ran and gave up.
  EXPECT_NE(result.err.find("cacheforge_worker"), std::string::npos) << result.err;
}

TEST_F(Launcher, StartsTheRealWorkerInTheSameConsole) {
  fs::copy_file(CACHEFORGE_WORKER, binDir_ / "cacheforge_worker");
  environment_["FAKE_NVML_CONFIG"] = (dir_ / "nvml.conf").string();
  environment_["LD_LIBRARY_PATH"] = std::string(FAKE_NVML_DIR);
  // The configuration names no device, so the worker prints the versions and the message and ends
  // with 0, without needing any input.
  std::ofstream((dir_ / "nvml.conf").string()) << "driver 535.104.05\ncuda 12020\n";
  const ProgramRun result = launch();
  EXPECT_EQ(result.out, kVersions + "No Nvidia devices has been detected!!!\n");
  EXPECT_EQ(result.exitCode, 0);
}

}  // namespace
}  // namespace cacheforge_test
