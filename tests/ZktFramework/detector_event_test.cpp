/*
 * Checks how a CDetectorEvent passes values to its host event and how it ends, with fakes in place
 * of the detector, sink and logger. Tests mostly take an event from the factory, set values, then
 * commit or cancel it; some construct it directly to hand in callbacks or a null logger. One
 * refused value fails the event: later setters are skipped, Commit answers false and the host
 * event is discarded. The sink's behaviour has to be set before the event is created, and the
 * outcome is read from the sink's record and the logger's messages.
 */
#include "ZktFramework/detector_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZktFramework/detector_event_factory.h"
#include "zkt8_test/zkt8_test.h"

namespace {

using ZKT8::Framework::CDetectorEvent;
using ZKT8::Framework::CDetectorEventFactory;
using Zkt8Test::FakeDetectorEvent;

class DetectorEventTest : public ::testing::Test {
 protected:
  CDetectorEvent NewEvent() { return factory.CreateEvent("plateRecognized", 1500); }

  // The three fakes come before the factory because it is built from their addresses; members are
  // constructed in this order and destroyed in reverse.
  Zkt8Test::FakeDetector detector;
  Zkt8Test::FakeEventSink sink;
  // Level 0 lets every message of level 0 or above through, so the event's level 2 warnings are
  // recorded.
  Zkt8Test::FakeLogger logger{0};
  CDetectorEventFactory factory{&detector, &sink, &logger, "LprDetector"};
};

// A group is a comma-separated list of known names, each compared whole and with case. A space
// after a comma, an empty item or a mere prefix such as "Lpr" makes the constructor throw.
TEST(DetectorGroupTest, AcceptsKnownGroupsOnly) {
  Zkt8Test::FakeDetector detector;
  Zkt8Test::FakeEventSink sink;
  for (const char* group : {"LprDetector", "LprDetector,Tracker", "PrivacyDetector,MotionDetector,Mask"}) {
    EXPECT_NO_THROW(CDetectorEventFactory(&detector, &sink, nullptr, group)) << group;
  }
  for (const char* group : {"LprDetector, Tracker", "lprdetector", "LprDetector,", "", ",", "LprDetector,,Tracker",
                            " LprDetector", "Lpr"}) {
    // Written out instead of EXPECT_THROW because the exception's text is checked as well as its
    // type.
    try {
      CDetectorEventFactory factory(&detector, &sink, nullptr, group);
      // Reached only when the constructor did not throw.
      ADD_FAILURE() << "accepted '" << group << "'";
    } catch (const std::logic_error& error) {
      EXPECT_STREQ(error.what(), "Incorrect detector group");
    }
  }
}

TEST_F(DetectorEventTest, NewEventCarriesTheGroupAndIsCommitted) {
  std::vector<int> calls;
  {
    CDetectorEvent event = NewEvent();
    // The factory has already created the host event by now, so the sink's latest event is the one
    // behind the local variable.
    FakeDetectorEvent* host = sink.LastEvent();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->Detector(), &detector);
    EXPECT_EQ(host->Kind(), ZKT8::EventKindInstant);
    EXPECT_EQ(host->Timestamp(), 1500u);
    EXPECT_EQ(host->Text("DetectorsGroup"), "LprDetector");
    event.SetValue("Json", "{}");
    EXPECT_TRUE(event.IsValid());
    EXPECT_TRUE(event.Commit());
    EXPECT_FALSE(event.Commit());  // closed: nothing more reaches the host
    EXPECT_EQ(host->CommitCalls(), 1);
    EXPECT_EQ(host->Text("Json"), "{}");
  }
  // Read from the sink after the scope has closed: its record outlives the CDetectorEvent.
  EXPECT_EQ(sink.LastEvent()->DiscardCalls(), 0);  // destroying a committed event calls nothing
  EXPECT_TRUE(logger.Entries().empty());
}

// The group is set while the event is being created, so refusing that name fails the event before
// the caller has set anything.
TEST_F(DetectorEventTest, RefusedGroupFailsTheEventFromTheStart) {
  sink.NewEventBehaviour().refusedNames = {"DetectorsGroup"};
  CDetectorEvent event = NewEvent();
  EXPECT_FALSE(event.IsValid());
  event.SetValue("Json", "{}");  // skipped once failed
  EXPECT_FALSE(event.Commit());
  FakeDetectorEvent* host = sink.LastEvent();
  EXPECT_EQ(host->GetState(), FakeDetectorEvent::State::Discarded);
  // One recorded call proves that "Json" was never offered to the host.
  EXPECT_EQ(host->SetCalls(), std::vector<std::string>{"DetectorsGroup"});
  EXPECT_EQ(logger.Messages(), std::vector<std::string>{"CDetectorEvent: Cannot set value DetectorsGroup=LprDetector"});
}

TEST_F(DetectorEventTest, FailedCommitDiscardsWithoutCallbacks) {
  int commits = 0;
  int cancels = 0;
  sink.NewEventBehaviour().refusedNames = {"Json"};
  // Constructed directly, since the factory's CreateEvent takes no callbacks.
  CDetectorEvent event(
      sink.CreateEvent(&detector, "e", 1, ZKT8::EventKindInstant), &logger, "LprDetector", [&] { ++commits; },
      [&] { ++cancels; });
  event.SetValue("Json", "{\"a\":1}");
  event.SetValue("Other", 5);
  EXPECT_FALSE(event.Commit());
  event.Cancel();
  // Neither callback may run: a failed event was not published, and the Cancel after the failed
  // Commit finds it already closed.
  EXPECT_EQ(commits, 0);
  EXPECT_EQ(cancels, 0);
  FakeDetectorEvent* host = sink.LastEvent();
  EXPECT_EQ(host->CommitCalls(), 0);
  // One discard in total, although both Commit and Cancel were called.
  EXPECT_EQ(host->DiscardCalls(), 1);
  EXPECT_FALSE(host->HasValue("Other"));
  EXPECT_EQ(logger.Messages(), std::vector<std::string>{"CDetectorEvent: Cannot set value Json={\"a\":1}"});
}

TEST_F(DetectorEventTest, CallbacksRunOnCommitAndOnCancel) {
  int commits = 0;
  int cancels = 0;
  {
    CDetectorEvent event(
        sink.CreateEvent(&detector, "e", 1, 3), &logger, "LprDetector", [&] { ++commits; }, [&] { ++cancels; });
    EXPECT_TRUE(event.Commit());
  }
  {
    CDetectorEvent event(
        sink.CreateEvent(&detector, "e", 1, 3), &logger, "LprDetector", [&] { ++commits; }, [&] { ++cancels; });
  }  // destroyed open: discarded and cancelled
  // Each counter stops at one: destroying the committed event does not cancel it too, and
  // destroying the open one does not commit it.
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(sink.Events()[1]->GetState(), FakeDetectorEvent::State::Discarded);
}

TEST_F(DetectorEventTest, MovedFromEventLeavesTheHostAlone) {
  // The target starts without a host event, so the move assignment below has nothing of its own to
  // end.
  CDetectorEvent target(nullptr, nullptr, "LprDetector", {}, {});
  {
    CDetectorEvent source = NewEvent();
    target = std::move(source);
    EXPECT_FALSE(source.Commit());  // NOLINT(bugprone-use-after-move): the moved-from state is under test
  }
  // Still open after the source has tried to commit and has been destroyed: after the move only
  // the target may end the host event.
  EXPECT_EQ(sink.LastEvent()->GetState(), FakeDetectorEvent::State::Open);
  EXPECT_TRUE(target.Commit());
  EXPECT_EQ(sink.LastEvent()->GetState(), FakeDetectorEvent::State::Committed);
}

TEST_F(DetectorEventTest, RefusalMessagesFormatEachValueType) {
  // Pairs one setter call with the exact warning expected when the host refuses its value.
  struct Case {
    std::function<void(CDetectorEvent&)> set;
    std::string message;
  };
  // Doubles appear with six significant digits in the shorter notation, so 1000000.0 becomes
  // 1e+06, and true becomes 1. The uint64_t case uses the type's largest value, which would come
  // out as -1 if it passed through a signed type. Rectangles, masks and polylines are reported by
  // name only.
  const std::vector<Case> cases = {
      {[](CDetectorEvent& e) { e.SetValue("Speed", 0.5); }, "CDetectorEvent: Cannot set value Speed=0.5"},
      {[](CDetectorEvent& e) { e.SetValue("Speed", 1000000.0); }, "CDetectorEvent: Cannot set value Speed=1e+06"},
      {[](CDetectorEvent& e) { e.SetValue("Speed", true); }, "CDetectorEvent: Cannot set value Speed=1"},
      {[](CDetectorEvent& e) { e.SetValue("Speed", int32_t{-7}); }, "CDetectorEvent: Cannot set value Speed=-7"},
      {[](CDetectorEvent& e) { e.SetValue("Speed", "fast"); }, "CDetectorEvent: Cannot set value Speed=fast"},
      {[](CDetectorEvent& e) { e.SetValue(uint64_t{18446744073709551615u}); },
       "CDetectorEvent: Cannot set value 18446744073709551615"},
      {[](CDetectorEvent& e) { e.SetRectangles("Speed", nullptr); },
       "CDetectorEvent: Cannot set rectangle array 'Speed'"},
      {[](CDetectorEvent& e) { e.SetMask("Speed", nullptr); }, "CDetectorEvent: Cannot set mask 'Speed'"},
      {[](CDetectorEvent& e) { e.SetPolylines("Speed", nullptr); },
       "CDetectorEvent: Cannot set polyline array 'Speed'"},
  };
  for (const Case& c : cases) {
    logger.Clear();
    // Must precede NewEvent, because the behaviour applies to events the sink creates afterwards.
    // Each case needs a new event, since a failed one skips its setters and would log nothing.
    sink.NewEventBehaviour().refusedNames = {"Speed", ""};
    CDetectorEvent event = NewEvent();
    c.set(event);
    EXPECT_FALSE(event.IsValid()) << c.message;
    ASSERT_EQ(logger.Entries().size(), 1u) << c.message;
    const Zkt8Test::LogEntry entry = logger.Entries()[0];
    EXPECT_EQ(entry.message, c.message);
    // Level 2 is LogLevelWarning.
    EXPECT_EQ(entry.level, 2u);
    EXPECT_FALSE(entry.withPosition);
  }
}

TEST_F(DetectorEventTest, MessagesFollowTheLoggerLevel) {
  sink.NewEventBehaviour().refusedNames = {"Json"};
  for (uint32_t level : {0u, 1u, 2u, 3u, 4u}) {
    logger.Clear();
    logger.SetLogLevel(level);
    CDetectorEvent event = NewEvent();
    event.SetValue("Json", "x");
    // A level 2 message goes out when the logger's level is at most 2: levels 0, 1 and 2 give one
    // entry, 3 and 4 give none.
    EXPECT_EQ(logger.Entries().size(), level <= 2 ? 1u : 0u) << level;
    // The event fails even at levels where the message is suppressed.
    EXPECT_FALSE(event.Commit());
  }
  // Without a logger nothing is written and the rule still holds.
  CDetectorEvent silent(sink.CreateEvent(&detector, "e", 1, 3), nullptr, "LprDetector", {}, {});
  silent.SetValue("Json", "x");
  EXPECT_FALSE(silent.Commit());
}

// A missing adjuster differs from a refused value: the setter warns and drops its value, yet the
// event stays valid and can be committed.
TEST_F(DetectorEventTest, MissingAdjusterIsReportedPerSetterButDoesNotFail) {
  sink.NewEventBehaviour().noAdjuster = true;
  CDetectorEvent event = NewEvent();  // "DetectorsGroup" needs the adjuster too
  event.SetValue("Json", "x");
  EXPECT_TRUE(event.IsValid());
  EXPECT_EQ(logger.Messages(), std::vector<std::string>(2, "CDetectorEvent: Cannot get event args adjuster"));
  // Two requests for two setters: the adjuster is asked for again after the first failure.
  EXPECT_EQ(sink.LastEvent()->AdjusterRequests(), 2);
  EXPECT_TRUE(event.Commit());
}

TEST_F(DetectorEventTest, NoHostEventMakesEverythingSilent) {
  sink.SetCreatesEvents(false);
  CDetectorEvent event = NewEvent();
  event.SetValue("Json", "x");
  EXPECT_FALSE(event.IsValid());
  EXPECT_FALSE(event.Commit());
  event.Cancel();
  EXPECT_TRUE(logger.Entries().empty());
  // The sink is asked once; neither the setter nor Commit tries to create the host event again.
  EXPECT_EQ(sink.CreateCalls(), 1);
}

using DetectorEventDeathTest = DetectorEventTest;

// An exception thrown by the logger during a setter does not reach the caller; it terminates the
// process.
TEST_F(DetectorEventDeathTest, ExceptionWhileLoggingEndsTheProcess) {
  sink.NewEventBehaviour().refusedNames = {"Json"};
  logger.SetThrowOnWrite(true);
  // The statement runs in a child process, so the parent's fixture is untouched. The empty pattern
  // accepts whatever is written to stderr.
  EXPECT_DEATH(
      {
        CDetectorEvent event = NewEvent();
        event.SetValue("Json", "x");
      },
      "");
}

}  // namespace
