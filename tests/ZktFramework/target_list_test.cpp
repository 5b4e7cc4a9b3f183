/*
 * Checks who owns a target list once it has been passed to the event factory. Lists come from a
 * fake enumerator factory, are wrapped in an owning handle and moved into the raise call. The
 * tests then look at the event the fake sink created and at the enumerator's release count: 1
 * means the framework gave the list back, 0 that the host side holds it.
 */
#include <gtest/gtest.h>

#include "ZktFramework/detector_event_factory.h"
#include "zkt8_test/zkt8_test.h"

namespace {

using ZKT8::Framework::CDetectorEventFactory;
using ZKT8::Framework::TargetEnumeratorPtr;
using Zkt8Test::FakeDetectorEvent;

class TargetListTest : public ::testing::Test {
 protected:
  TargetEnumeratorPtr NewList(uint64_t timestamp) {
    return TargetEnumeratorPtr(lists.CreateTargetEnumerator(timestamp));
  }

  Zkt8Test::FakeDetector detector;
  Zkt8Test::FakeEventSink sink;
  Zkt8Test::FakeLogger logger{0};
  Zkt8Test::FakeTargetEnumeratorFactory lists;
  // Declared last because it takes the addresses of the fakes above: it is built after them and
  // destroyed before them.
  CDetectorEventFactory factory{&detector, &sink, &logger, "LprDetector"};
};

TEST_F(TargetListTest, ListIsHandedToTheHostAndCommitted) {
  TargetEnumeratorPtr list = NewList(4200);
  EXPECT_TRUE(factory.RaiseTargetList(std::move(list)));
  EXPECT_FALSE(list);
  FakeDetectorEvent* event = sink.LastEvent();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->Name(), "TargetList");
  EXPECT_EQ(event->Kind(), FakeDetectorEvent::kTargetListKind);
  EXPECT_EQ(event->Timestamp(), 4200u);
  EXPECT_EQ(event->Detector(), &detector);
  EXPECT_EQ(event->Text("DetectorsGroup"), "LprDetector");
  EXPECT_EQ(event->MultimediaBufferName(), "TargetList");
  EXPECT_EQ(event->MultimediaBuffer(), static_cast<ZKT8::MFF::IMediaFrame*>(lists.LastEnumerator()));
  EXPECT_EQ(event->GetState(), FakeDetectorEvent::State::Committed);
  EXPECT_EQ(lists.LastEnumerator()->ReleaseCount(), 0);  // the host owns it now
}

TEST_F(TargetListTest, HumanBoneListUsesItsOwnName) {
  EXPECT_TRUE(factory.RaiseHumanBoneTargetList(NewList(1)));
  EXPECT_EQ(sink.LastEvent()->Name(), "HumanBoneTargetList");
  EXPECT_EQ(sink.LastEvent()->MultimediaBufferName(), "HumanBoneTargetList");
}

// Every way the list can stay with the framework: it is released exactly once.
TEST_F(TargetListTest, ListNotHandedOverIsReleasedOnce) {
  struct Case {
    const char* what;
    bool createsEvents;
    Zkt8Test::EventBehaviour behaviour;
    bool committed;
  };
  // Only the group name is refused here, so the event has failed for a reason other than the list.
  Zkt8Test::EventBehaviour groupRefused;
  groupRefused.refusedNames = {"DetectorsGroup"};
  Zkt8Test::EventBehaviour noAdjuster;
  noAdjuster.noAdjuster = true;
  const Case cases[] = {
      {"no host event", false, {}, false},
      {"event already failed", true, groupRefused, false},
      {"no adjuster", true, noAdjuster, true},
  };
  // The sink is set up anew for each case, so no behaviour carries over from the one before. The
  // last case shows that the return value says nothing of ownership: the event is committed, yet
  // the list is released.
  for (const Case& c : cases) {
    sink.SetCreatesEvents(c.createsEvents);
    sink.NewEventBehaviour() = c.behaviour;
    EXPECT_EQ(factory.RaiseTargetList(NewList(7)), c.committed) << c.what;
    EXPECT_EQ(lists.LastEnumerator()->ReleaseCount(), 1) << c.what;
  }
}

TEST_F(TargetListTest, RefusedBufferStaysWithTheHost) {
  sink.NewEventBehaviour().refusedNames = {"TargetList"};
  EXPECT_FALSE(factory.RaiseTargetList(NewList(7)));
  // The raise failed, but the event still holds the pointer, so a release by the framework would
  // leave it dangling.
  EXPECT_EQ(lists.LastEnumerator()->ReleaseCount(), 0);
  EXPECT_EQ(sink.LastEvent()->MultimediaBuffer(), static_cast<ZKT8::MFF::IMediaFrame*>(lists.LastEnumerator()));
  EXPECT_EQ(sink.LastEvent()->GetState(), FakeDetectorEvent::State::Discarded);
  EXPECT_TRUE(logger.HasMessage("CDetectorEvent: Cannot set multimedia buffer 'TargetList'"));
}

TEST_F(TargetListTest, EmptyHandleRaisesNothing) {
  EXPECT_FALSE(factory.RaiseTargetList(TargetEnumeratorPtr()));
  // The empty handle is noticed before the sink is asked for an event.
  EXPECT_EQ(sink.CreateCalls(), 0);
}

}  // namespace
