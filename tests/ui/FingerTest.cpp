// SPDX-License-Identifier: MIT
#include "ui/Finger.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using vorel::Finger;
using vorel::platform::Stage;
using vorel::platform::TouchEvent;

namespace {

// A stage that starts a finger for every touch that begins on it, as the canvas does.
struct TouchStage {
    // The callbacks capture this, so a TouchStage must stay where it was built; a copy's fingers
    // would still write to the first object's events.
    explicit TouchStage(bool pressHold) {
        begin = stage->on(TouchEvent::BEGIN, [this, pressHold](TouchEvent& event) {
            auto finger = Finger::trackFinger(stage, event, pressHold);
            // The id is copied into each callback because the begin event is only a reference
            // handed to this call, while the callbacks run later.
            finger->onFingerMove = [this, id = event.touchPointID](TouchEvent& moved) {
                events.push_back("move " + std::to_string(id) + " " + std::to_string(int(moved.stageX)));
            };
            finger->onFingerEnd = [this, id = event.touchPointID](TouchEvent& ended) {
                events.push_back("end " + std::to_string(id) + " " + std::to_string(int(ended.stageX)));
            };
            finger->onPressHold = [this, id = event.touchPointID] {
                // Records the scheduler's time, so a test can check the exact virtual millisecond
                // of the long press.
                events.push_back("hold " + std::to_string(id) + " @" +
                                 std::to_string(vorel::platform::Scheduler::current().now()));
            };
            fingers.push_back(finger);
        });
    }
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(800, 500);
    std::vector<std::shared_ptr<Finger>> fingers;
    std::vector<std::string> events;
    // Declared last and so destroyed first, while the lists its callback fills still exist.
    vorel::platform::Listener begin;
};

} // namespace

TEST(Finger, PressHoldFiresAtExactly800MsAndEndsTheFinger) {
    // Declared before the stage, so the clock is there before the first finger starts and outlives
    // them all.
    vorel::test::VirtualTime time;
    TouchStage touch(true);
    touch.stage->touchBegin(1, QPointF(100, 100));
    time->advance(799);
    EXPECT_TRUE(touch.events.empty());
    time->advance(1);
    EXPECT_EQ(touch.events, (std::vector<std::string>{"hold 1 @800"}));
    // The long press has ended the finger, so neither this move nor the lift may add an event.
    touch.stage->touchMove(1, QPointF(150, 100));
    touch.stage->touchEnd(1, QPointF(150, 100));
    time->advance(2000);
    EXPECT_EQ(touch.events, (std::vector<std::string>{"hold 1 @800"}));
}

// The limit is the straight distance from where the touch began, and exactly 80 still holds. The
// diagonal cases rule out a check per axis: 57 and 57 are both under 80, yet 80.6 apart cancels.
TEST(Finger, WanderingBeyond80UnitsCancelsThePressHold) {
    struct Case {
        QPointF wanderTo;
        bool holds;
    };
    const Case cases[] = {
        {{180, 100}, true},  // exactly 80 away
        {{181, 100}, false}, // 81 away
        {{156, 156}, true},  // 79.2 away on the diagonal
        {{157, 157}, false}, // 80.6 away on the diagonal
    };
    for (const Case& c : cases) {
        vorel::test::VirtualTime time;
        TouchStage touch(true);
        touch.stage->touchBegin(1, QPointF(100, 100));
        time->advance(400);
        touch.stage->touchMove(1, c.wanderTo);
        // Coming back does not bring a cancelled long press back.
        touch.stage->touchMove(1, QPointF(100, 100));
        time->advance(1000);
        // Exactly one hold counts as held, so a long press that fired twice would fail too.
        const bool held = std::count_if(touch.events.begin(), touch.events.end(),
                                        [](const std::string& e) { return e.starts_with("hold"); }) == 1;
        EXPECT_EQ(held, c.holds) << c.wanderTo.x() << "," << c.wanderTo.y();
        EXPECT_EQ(touch.events.front(), "move 1 " + std::to_string(int(c.wanderTo.x())));
    }
}

TEST(Finger, IgnoresJitterAndReportsTheEndWhereItLifts) {
    vorel::test::VirtualTime time;
    TouchStage touch(false);
    touch.stage->touchBegin(1, QPointF(100, 100));
    touch.stage->touchMove(1, QPointF(102, 100));
    EXPECT_TRUE(touch.events.empty());
    touch.stage->touchEnd(1, QPointF(102, 100));
    EXPECT_EQ(touch.events, (std::vector<std::string>{"end 1 102"}));

    const Finger& finger = *touch.fingers.front();
    EXPECT_EQ(finger.beginStageX, 100);
    // The 2 unit move was too small to report, so lastStageX keeps the starting value, while
    // stageX has the place of the lift.
    EXPECT_EQ(finger.lastStageX, 100);
    EXPECT_EQ(finger.stageX, 102);
    // The callback is cleared once the finger has ended, which also releases whatever it captured.
    EXPECT_EQ(finger.onFingerEnd, nullptr);
    time->advance(1000);
    EXPECT_EQ(touch.events.size(), 1u) << "no long press without asking for one";
}

// Events of two touches are interleaved, and each finger must report its own id and positions
// only. The lift at 131 updates stageX but leaves lastStageX at 130, the last reported move.
TEST(Finger, FollowsOnlyItsOwnTouchPoint) {
    vorel::test::VirtualTime time;
    TouchStage touch(false);
    touch.stage->touchBegin(1, QPointF(100, 100));
    touch.stage->touchBegin(2, QPointF(300, 300));
    touch.stage->touchMove(2, QPointF(320, 300));
    touch.stage->touchMove(1, QPointF(110, 100));
    touch.stage->touchMove(1, QPointF(130, 100));
    touch.stage->touchEnd(2, QPointF(320, 300));
    touch.stage->touchEnd(1, QPointF(131, 100));
    EXPECT_EQ(touch.events,
              (std::vector<std::string>{"move 2 320", "move 1 110", "move 1 130", "end 2 320", "end 1 131"}));
    const Finger& first = *touch.fingers[0];
    EXPECT_EQ(first.touchPointID, 1);
    EXPECT_EQ(first.lastStageX, 130);
    EXPECT_EQ(first.stageX, 131);
}

TEST(Finger, DroppingTheFingerInItsCallbackIsSafe) {
    vorel::test::VirtualTime time;
    TouchStage touch(true);
    touch.stage->touchBegin(1, QPointF(100, 100));
    // Replaces the recording callback. Clearing the list drops its reference to the finger while
    // that finger is still running this very callback.
    touch.fingers.front()->onPressHold = [&] { touch.fingers.clear(); };
    time->advance(800);
    EXPECT_TRUE(touch.fingers.empty());
    touch.stage->touchBegin(2, QPointF(100, 100));
    touch.fingers.front()->onFingerEnd = [&](TouchEvent&) { touch.fingers.clear(); };
    touch.stage->touchEnd(2, QPointF(100, 100));
    EXPECT_TRUE(touch.fingers.empty());
    // The second finger lifted before its long press was due. Going past 800 ms shows that no
    // timer still reaches for the dropped finger.
    time->advance(1000);
    EXPECT_EQ(time->pendingTimers(), 0u);
}
