// The worker in a terminal (tmux): each prompt is on the screen while the worker waits for its answer.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "worker_fixture.h"

namespace cacheforge_test {
namespace {

class WorkerInTerminal : public WorkerRun {
 protected:
  void TearDown() override {
    // Must come before the base class removes dir_: tmux() itself runs in that directory, and the
    // session's shell may still be in its final sleep.
    tmux({"kill-server"});
    WorkerRun::TearDown();
  }

  ProgramRun tmux(const std::vector<std::string>& arguments) {
    // -L selects a tmux server of this test's own, so kill-server leaves the user's sessions
    // alone.
    std::vector<std::string> all{"-L", socket_};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runProgram("/usr/bin/tmux", "", {}, dir_, all);
  }

  // -S - starts at the beginning of the scrollback, so text that has scrolled away still counts,
  // and -J joins wrapped lines, so a long text is found in one piece.
  std::string screen() { return tmux({"capture-pane", "-p", "-J", "-S", "-", "-t", "worker"}).out; }

  // Waits until the screen shows `text` for the `count`th time; the screen when it does, else empty.
  std::string waitFor(const std::string& text, std::size_t count = 1) {
    // 400 attempts with pauses of 50 ms give up after at least 20 seconds.
    for (int attempt = 0; attempt < 400; ++attempt) {
      std::string shown = screen();
      std::size_t found = 0;
      for (std::size_t at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1)) ++found;
      if (found >= count) return shown;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }

  // The "--" ends tmux's options; without it the answer "-1" would be taken for one.
  void answer(const std::string& keys) { tmux({"send-keys", "-t", "worker", "--", keys, "Enter"}); }

  // The process id keeps test processes that run at the same time on separate servers.
  const std::string socket_ = "cacheforge-test-" + std::to_string(::getpid());
};

TEST_F(WorkerInTerminal, EveryPromptIsShownBeforeTheWorkerWaits) {
  ASSERT_TRUE(fs::exists("/usr/bin/tmux")) << "scripts/install-deps.sh installs tmux";
  addDevice("Tesla T4", kEmulatedUuid);
  // Leaves out config_[0], the log line. The temporary stream closes at the end of the statement,
  // so the file is complete before tmux starts.
  std::ofstream((dir_ / "nvml.conf").string()) << config_[1] << '\n' << config_[2] << '\n' << config_[3] << '\n';
  const fs::path script = dir_ / "run worker.sh";
  // The paths hold blanks, hence the single quotes. The final sleep keeps the pane open after the
  // worker ends, so that its last output can still be captured.
  std::ofstream(script.string()) << "export FAKE_NVML_CONFIG='" << (dir_ / "nvml.conf").string() << "'\n"
                                 << "export LD_LIBRARY_PATH='" << FAKE_NVML_DIR << "'\n"
                                 << "export GPU_CACHE_DIR='" << cacheRoot_.string() << "'\n"
                                 << "'" << CACHEFORGE_WORKER_EMULATED << "'\necho \"exit $?\"\nsleep 60\n";
  ASSERT_EQ(
      tmux({"new-session", "-d", "-s", "worker", "-x", "160", "-y", "60", "sh '" + script.string() + "'"}).exitCode, 0);

  ASSERT_NE(waitFor("Do you need lpr recognition? y/n"), "") << screen();
  answer("y");
  ASSERT_NE(waitFor("Do you need vehicle recognition? y/n"), "") << screen();
  answer("n");
  ASSERT_NE(waitFor("Enter your choice: "), "") << screen();
  answer("40");
  // The first prompt is still on the screen, so only a second occurrence shows that the worker
  // asks again.
  ASSERT_NE(waitFor("Enter your choice: ", 2), "") << screen();
  answer("-1");
  ASSERT_NE(waitFor("Availble choices: [0-0]"), "") << screen();
  ASSERT_NE(waitFor("Enter your choice: ", 3), "") << screen();
  answer("0");
  // The script prints this once the worker has ended, whatever its exit code.
  const std::string end = waitFor("exit ");
  ASSERT_NE(end, "") << screen();
  EXPECT_NE(end.find("Caching has started, this may take a while ~20min..."), std::string::npos) << end;
}

}  // namespace
}  // namespace cacheforge_test
