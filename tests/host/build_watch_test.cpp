/*
 * Checks that a BuildWatch can tell from log messages alone whether the detector is building an
 * engine. The test plays the detector: it logs the messages through a HostLogger while a Listening
 * object is in scope and asks the watch after them.
 */
#include "build_watch.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "host_logger.h"

namespace ZorvanHost {
namespace {

TEST(BuildWatch, FollowsWhatTheDetectorSaysWhileItTakesFrames) {
  std::ostringstream log;
  HostLogger logger(log, ZKT8::LogLevelError);
  EXPECT_EQ(logger.GetLogLevel(), ZKT8::LogLevelProgress) << "the detector announces builds at progress level";
  BuildWatch watch;
  const auto say = [&logger](const char* message) {
    logger.Log(ZKT8::LogLevelProgress, "engine.cpp", 1, "Init", message);
  };
  {
    const BuildWatch::Listening listening(watch);
    say("Initializing the engine, frames will be skipped.");
    EXPECT_TRUE(watch.Building());
    say("Finished initializing lpr inference engine.");
    EXPECT_TRUE(watch.Building()) << "the recogniser is not built yet";
    say("Finished initializing lpr detector.");
    EXPECT_FALSE(watch.Building());
    // A failed attempt counts as building, since the message announces a retry.
    logger.LogMessage(ZKT8::LogLevelError,
                      "Vehicle inference engine initialization attempt has failed: no file. Retrying.");
    EXPECT_TRUE(watch.Building());
    say("Finished initializing vehicle detector.");
    EXPECT_FALSE(watch.Building());
  }
  // The logger reports progress level so that the detector sends these messages, yet still filters
  // its output by the level it was made with.
  EXPECT_EQ(log.str().find("[progress]"), std::string::npos) << "below the host's level: not written";

  // Only the lines logged on the listening thread count.
  const BuildWatch::Listening listening(watch);
  // The join makes sure the message was logged before the check. The same text did start a build
  // on the listening thread above.
  std::thread([&say] { say("Initializing the engine, frames will be skipped."); }).join();
  EXPECT_FALSE(watch.Building());
}

}  // namespace
}  // namespace ZorvanHost
