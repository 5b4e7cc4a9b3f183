/*
 * Checks events that last: a begin and an end raised under one name and tied together by a shared
 * EventUuid. The factory tracks which names are active, and a step counts only once its event is
 * committed; a cancelled, failed or absent event leaves the name as it was. A raiser holds one
 * name to the order begin, then end, and publishes a missing end when destroyed. Wrong order gives
 * an empty event and a warning from the factory, but ends the process in a raiser.
 */
#include "ZktFramework/lengthy_event_raiser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "ZktFramework/detector_event_factory.h"
#include "zkt8_test/zkt8_test.h"

namespace {

using ZKT8::Framework::CDetectorEvent;
using ZKT8::Framework::CDetectorEventFactory;
using ZKT8::Framework::CLengthyDetectorEventRaiser;
using Zkt8Test::FakeDetectorEvent;

// Milliseconds since the system clock's epoch, used to bracket the timestamp of an end raised by a
// destructor.
uint64_t NowMilliseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// The whole text must match, in lowercase hex groups of 8-4-4-4-12 digits; the pattern is compiled
// once, on first use.
bool IsUuidText(const std::string& text) {
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  return std::regex_match(text, uuid);
}

class LengthyEventsTest : public ::testing::Test {
 protected:
  Zkt8Test::FakeDetector detector;
  Zkt8Test::FakeEventSink sink;
  Zkt8Test::FakeLogger logger{0};
  // A group of two names lets the tests see that the whole list reaches an event.
  CDetectorEventFactory factory{&detector, &sink, &logger, "LprDetector,Tracker"};
};

TEST_F(LengthyEventsTest, BeginAndEndShareOneUuid) {
  // The returned event is committed within the expression; left alone, the temporary would be
  // cancelled at the end of the statement.
  EXPECT_TRUE(factory.RaiseLengthyEvent("Zone", true, 100).Commit());
  EXPECT_TRUE(factory.RaiseLengthyEvent("Zone", false, 200).Commit());
  const auto events = sink.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]->Kind(), ZKT8::EventKindBegin);
  EXPECT_EQ(events[1]->Kind(), ZKT8::EventKindEnd);
  EXPECT_EQ(events[0]->Timestamp(), 100u);
  EXPECT_EQ(events[1]->Timestamp(), 200u);
  EXPECT_EQ(events[1]->Text("DetectorsGroup"), "LprDetector,Tracker");
  const std::string uuid = events[0]->Text("EventUuid");
  EXPECT_TRUE(IsUuidText(uuid)) << uuid;
  // The end takes the UUID stored at the begin instead of generating one.
  EXPECT_EQ(events[1]->Text("EventUuid"), uuid);

  // The name is free again: a new begin has a new UUID and no message.
  EXPECT_TRUE(factory.RaiseLengthyEvent("Zone", true, 300).Commit());
  EXPECT_NE(sink.LastEvent()->Text("EventUuid"), uuid);
  EXPECT_TRUE(logger.Entries().empty());
}

TEST_F(LengthyEventsTest, WrongOrderGivesAnEmptyEventAndAMessage) {
  // No begin has been committed under this name, so the end is refused.
  EXPECT_FALSE(factory.RaiseLengthyEvent("Zone", false, 1).Commit());
  ASSERT_EQ(logger.Entries().size(), 1u);
  Zkt8Test::LogEntry entry = logger.Entries()[0];
  EXPECT_EQ(entry.message, "CDetectorEventFactory: there is no active event");
  EXPECT_EQ(entry.level, 2u);
  EXPECT_TRUE(entry.withPosition);
  EXPECT_EQ(entry.function, "ZKT8::Framework::CDetectorEventFactory::RaiseLengthyEvent");

  EXPECT_TRUE(factory.RaiseLengthyEvent("Zone", true, 1).Commit());
  CDetectorEvent again = factory.RaiseLengthyEvent("Zone", true, 2);
  EXPECT_FALSE(again.IsValid());
  EXPECT_FALSE(again.Commit());
  EXPECT_TRUE(logger.HasMessage("CDetectorEventFactory: there is already active event"));
  // Only the valid begin reached the sink: the two refused calls created no host event.
  EXPECT_EQ(sink.Events().size(), 1u);
}

TEST_F(LengthyEventsTest, CancelledEndKeepsTheEventActive) {
  EXPECT_TRUE(factory.RaiseLengthyEvent("Zone", true, 1).Commit());
  // Cancelling the end leaves the name active, so the end can be raised again below.
  factory.RaiseLengthyEvent("Zone", false, 2).Cancel();
  EXPECT_TRUE(factory.RaiseLengthyEvent("Zone", false, 3).Commit());
  EXPECT_TRUE(logger.Entries().empty());
  // The last commit ended it.
  EXPECT_FALSE(factory.RaiseLengthyEvent("Zone", false, 4).Commit());
  EXPECT_TRUE(logger.HasMessage("CDetectorEventFactory: there is no active event"));
}

// Tries three ways a begin can fail to be published. If one of them left the name active, the next
// begin would log "already active".
TEST_F(LengthyEventsTest, BeginThatIsNeverPublishedFreesTheName) {
  factory.RaiseLengthyEvent("Zone", true, 1).Cancel();  // cancelled
  sink.NewEventBehaviour().refusedNames = {"EventUuid"};
  EXPECT_FALSE(factory.RaiseLengthyEvent("Zone", true, 2).Commit());  // failed, discarded
  // Restores the default behaviour, so the next failure comes from the sink alone.
  sink.NewEventBehaviour() = {};
  sink.SetCreatesEvents(false);
  EXPECT_FALSE(factory.RaiseLengthyEvent("Zone", true, 3).Commit());  // no host event
  sink.SetCreatesEvents(true);
  EXPECT_TRUE(factory.RaiseLengthyEvent("Zone", true, 4).Commit());
  EXPECT_FALSE(logger.HasMessage("CDetectorEventFactory: there is already active event"));
}

TEST_F(LengthyEventsTest, RaiserEndsABegunEventWhenDestroyed) {
  std::string uuid;
  const uint64_t before = NowMilliseconds();
  {
    CLengthyDetectorEventRaiser raiser = factory.CreateLengthyEventRaiser("Alarm");
    EXPECT_EQ(raiser.GetName(), "Alarm");
    EXPECT_TRUE(raiser.RaiseBegin(10).Commit());
    uuid = sink.LastEvent()->Text("EventUuid");
  }
  const auto events = sink.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]->Kind(), ZKT8::EventKindEnd);
  EXPECT_EQ(events[1]->GetState(), FakeDetectorEvent::State::Committed);
  EXPECT_EQ(events[1]->Text("EventUuid"), uuid);
  EXPECT_EQ(events[1]->Text("DetectorsGroup"), "LprDetector,Tracker");
  // The destructor has no timestamp from a caller, so the end carries the current time in
  // milliseconds, not a value derived from the begin's 10.
  EXPECT_GE(events[1]->Timestamp(), before);
  EXPECT_LE(events[1]->Timestamp(), NowMilliseconds());
  EXPECT_TRUE(IsUuidText(uuid));
}

TEST_F(LengthyEventsTest, RaiserInOrderRaisesNothingMoreWhenDestroyed) {
  {
    CLengthyDetectorEventRaiser raiser = factory.CreateLengthyEventRaiser("Alarm");
    EXPECT_TRUE(raiser.RaiseBegin(10).Commit());
    EXPECT_TRUE(raiser.RaiseEnd(20).Commit());
  }
  {
    CLengthyDetectorEventRaiser raiser = factory.CreateLengthyEventRaiser("Alarm");
    // The unused result is destroyed at the end of this statement, before the raiser, which
    // therefore has no begun event to end.
    raiser.RaiseBegin(30);  // destroyed uncommitted: cancelled
  }
  EXPECT_EQ(sink.CommittedEvents().size(), 2u);
  // Begin, end and the cancelled begin; a fourth event would mean a destructor had raised an end
  // that was not due.
  EXPECT_EQ(sink.Events().size(), 3u);
}

// A begin that was not published returns the raiser to its starting state. If it did not, the next
// RaiseBegin would be out of order and end the process.
TEST_F(LengthyEventsTest, RaiserStepThatIsNotPublishedCanBeRetried) {
  CLengthyDetectorEventRaiser raiser = factory.CreateLengthyEventRaiser("Alarm");
  sink.SetCreatesEvents(false);
  EXPECT_FALSE(raiser.RaiseBegin(1).Commit());
  sink.SetCreatesEvents(true);
  sink.NewEventBehaviour().refusedNames = {"EventUuid"};
  EXPECT_FALSE(raiser.RaiseBegin(2).Commit());
  sink.NewEventBehaviour() = {};
  EXPECT_TRUE(raiser.RaiseBegin(3).Commit());
  EXPECT_TRUE(raiser.RaiseEnd(4).Commit());
}

TEST_F(LengthyEventsTest, RaiserDestroyedWhileBeginIsOpenEndsItOnCommit) {
  // Held by pointer so that the raiser can be destroyed while the begin event is still open.
  auto raiser = std::make_unique<CLengthyDetectorEventRaiser>(factory.CreateLengthyEventRaiser("Alarm"));
  CDetectorEvent begin = raiser->RaiseBegin(1);
  raiser.reset();  // does not wait for the open begin
  // No end yet, because the begin may still be cancelled.
  EXPECT_EQ(sink.Events().size(), 1u);
  // Committing the begin also creates and commits the end. The open event therefore relies on
  // state that outlives the raiser object.
  EXPECT_TRUE(begin.Commit());
  const auto events = sink.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]->Kind(), ZKT8::EventKindEnd);
  EXPECT_EQ(events[1]->GetState(), FakeDetectorEvent::State::Committed);
  EXPECT_EQ(events[1]->Text("EventUuid"), events[0]->Text("EventUuid"));
}

TEST_F(LengthyEventsTest, MovedRaiserCarriesOn) {
  CLengthyDetectorEventRaiser first = factory.CreateLengthyEventRaiser("Alarm");
  CDetectorEvent begin = first.RaiseBegin(1);
  // The begin was raised through the first raiser, but its outcome has to count for the second.
  CLengthyDetectorEventRaiser second(std::move(first));  // does not wait for the open begin
  EXPECT_EQ(first.GetName(), "");  // NOLINT(bugprone-use-after-move): the moved-from state is under test
  EXPECT_EQ(second.GetName(), "Alarm");
  EXPECT_TRUE(begin.Commit());
  // Accepted only because the commit above reached the moved state; without it this end would be
  // out of order.
  EXPECT_TRUE(second.RaiseEnd(2).Commit());
  EXPECT_EQ(sink.CommittedEvents().size(), 2u);
}

using LengthyEventsDeathTest = LengthyEventsTest;

TEST_F(LengthyEventsDeathTest, RaiserOutOfOrderEndsTheProcess) {
  // EXPECT_DEATH matches its pattern against the child's stderr, so the fake logger has to write
  // its messages there.
  logger.SetEchoToStderr(true);
  // The message names the state before the step and the one it asked for: 0 is a raiser that has
  // raised nothing, 3 is the step to an end.
  EXPECT_DEATH(
      {
        CLengthyDetectorEventRaiser raiser = factory.CreateLengthyEventRaiser("Alarm");
        raiser.RaiseEnd(1);
      },
      "Unexpected state transition from 0 to 3 during raising 'end'");
  // State 4 follows a committed end, and a new begin from there is refused: a raiser serves one
  // begin and end pair. Each death test runs in its own child process, so nothing carries over
  // from the one above.
  EXPECT_DEATH(
      {
        CLengthyDetectorEventRaiser raiser = factory.CreateLengthyEventRaiser("Alarm");
        raiser.RaiseBegin(1).Commit();
        raiser.RaiseEnd(2).Commit();
        raiser.RaiseBegin(3);
      },
      "Unexpected state transition from 4 to 1 during raising 'begin'");
}

}  // namespace
