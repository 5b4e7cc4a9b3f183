/*
 * Exercises the process-wide logger with one sink that records lines and one that throws.
 * setLogSink installs the receiver, logMessage delivers to it, and logAndThrow delivers at level 0
 * before raising a std::runtime_error with the same text. The installed sink outlasts a single
 * test, so the fixture clears it after each one.
 */
#include "api/global_logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include "support/log_recorder.h"

using namespace ZorvanNumbers;

namespace {

using RecordingSink = support::RecordingSink;

// Throws std::logic_error, which is not a std::runtime_error, so a test can tell the sink's
// failure from the error that logAndThrow raises itself.
class ThrowingSink : public ILoggingObject {
 public:
  void log(std::int32_t, const std::string&) override { throw std::logic_error("sink failed"); }
};

class GlobalLoggerTest : public ::testing::Test {
 protected:
  // The sinks are locals of the test bodies and already destroyed when TearDown runs, so the
  // logger must drop its pointer before anything else logs.
  void TearDown() override { GlobalLogger::setLogSink(nullptr); }
};

using Line = std::pair<std::int32_t, std::string>;

}  // namespace

TEST_F(GlobalLoggerTest, PassesLevelAndTextUnchanged) {
  RecordingSink sink;
  GlobalLogger::setLogSink(&sink);
  GlobalLogger::logMessage(LogLevel::Error, "e");
  GlobalLogger::logMessage(LogLevel::Warning, "w");
  GlobalLogger::logMessage(LogLevel::Info, "");
  // Error, Warning and Info arrive as 0, 1 and 2, and an empty text still counts as a line.
  EXPECT_THAT(sink.lines, ::testing::ElementsAre(Line{0, "e"}, Line{1, "w"}, Line{2, ""}));
}

TEST_F(GlobalLoggerTest, WithoutSinkMessagesVanishAndErrorsStillThrow) {
  GlobalLogger::logMessage(LogLevel::Warning, "nobody listens");
  try {
    logAndThrow("Could not load network: plate_detector");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Could not load network: plate_detector");
  }
}

TEST_F(GlobalLoggerTest, LogAndThrowLogsAtLevelZeroThenThrowsTheSameText) {
  RecordingSink sink;
  GlobalLogger::setLogSink(&sink);
  EXPECT_THROW(
      {
        try {
          logAndThrow("File not found: x");
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "File not found: x");
          // Rethrown so that EXPECT_THROW still sees the exception after its text has been
          // checked.
          throw;
        }
      },
      std::runtime_error);
  EXPECT_THAT(sink.lines, ::testing::ElementsAre(Line{0, "File not found: x"}));
}

TEST_F(GlobalLoggerTest, ReplacingOrClearingTheSinkStopsDeliveryToTheOldOne) {
  RecordingSink first;
  RecordingSink second;
  GlobalLogger::setLogSink(&first);
  GlobalLogger::logMessage(LogLevel::Info, "one");
  GlobalLogger::setLogSink(&second);
  GlobalLogger::logMessage(LogLevel::Info, "two");
  GlobalLogger::setLogSink(nullptr);
  // With no sink installed, this line must reach neither recorder.
  GlobalLogger::logMessage(LogLevel::Info, "three");
  // The old sink is still ours and usable.
  first.log(1, "still alive");
  EXPECT_THAT(first.lines, ::testing::ElementsAre(Line{2, "one"}, Line{1, "still alive"}));
  EXPECT_THAT(second.lines, ::testing::ElementsAre(Line{2, "two"}));
}

TEST_F(GlobalLoggerTest, SinkExceptionReplacesTheErrorAndReleasesTheLock) {
  ThrowingSink throwing;
  GlobalLogger::setLogSink(&throwing);
  // The sink is called before the std::runtime_error is thrown, so its own exception leaves first
  // and the caller never gets one with "boom".
  EXPECT_THROW(logAndThrow("boom"), std::logic_error);
  EXPECT_THROW(GlobalLogger::logMessage(LogLevel::Info, "again"), std::logic_error);
  // The mutex was released: a normal sink still receives lines.
  RecordingSink sink;
  GlobalLogger::setLogSink(&sink);
  GlobalLogger::logMessage(LogLevel::Info, "after");
  EXPECT_EQ(sink.lines.size(), 1u);
}
