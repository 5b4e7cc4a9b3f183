/*
 * Checks that LoggerObject turns library levels into host levels and leaves it to the host's
 * threshold whether a line is written, with its text unchanged.
 */
#include "logger_object.h"

#include <gtest/gtest.h>

#include "zkt8_test/fake_logger.h"

using namespace LprZorvan;

namespace {

// Library warnings are host warnings: they show at the host's usual levels (1 and 2).
TEST(LoggerObject, LevelsAreMappedAndFilteredByTheHost) {
  struct Case {
    std::uint32_t hostLevel;
    std::int32_t libraryLevel;
    bool written;
    std::uint32_t writtenLevel;
  };
  // Library 0, 1, 2 and 5 become host 3, 2, 0 and 2. So at host level 2 a library 1 line is
  // written, as 2 reaches 2, while a library 2 line becomes 0 and is dropped.
  const Case cases[] = {
      {0, 0, true, 3}, {0, 1, true, 2},  {0, 2, true, 0},  {0, 5, true, 2},  {2, 0, true, 3},
      {1, 1, true, 2}, {2, 1, true, 2},  {2, 5, true, 2},  {1, 2, false, 0}, {2, 2, false, 0},
      {3, 0, true, 3}, {3, 1, false, 0}, {4, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "host " << c.hostLevel << " library " << c.libraryLevel);
    Zkt8Test::FakeLogger host(c.hostLevel);
    LoggerObject bridge(&host);
    bridge.log(c.libraryLevel, "line");
    const auto entries = host.Entries();
    ASSERT_EQ(entries.size(), c.written ? 1u : 0u);
    if (c.written) {
      EXPECT_EQ(entries[0].level, c.writtenLevel);
      EXPECT_EQ(entries[0].function, "LprZorvan::LoggerObject::log");
      EXPECT_TRUE(entries[0].withPosition);
    }
  }
}

TEST(LoggerObject, TextPassesUnchangedAndNoLoggerDropsIt) {
  Zkt8Test::FakeLogger host(0);
  LoggerObject bridge(&host);
  bridge.log(1, "two\nlines");
  bridge.log(1, "");
  EXPECT_EQ(host.Messages(), (std::vector<std::string>{"two\nlines", ""}));
  LoggerObject none(nullptr);
  // Having no logger is a valid state: the call must simply return.
  none.log(0, "dropped");
}

}  // namespace
