// SPDX-License-Identifier: MIT
#include "platform/time/QtScheduler.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vorel::platform::TimerId;
using vorel::platform::VirtualScheduler;

// Checks the schedulers that run timers and frame ticks. The VirtualScheduler tests move time by
// hand, so each callback's instant is exact and can be compared with a computed value, while the
// QtScheduler test waits on a real event loop and can only set lower bounds. Callbacks act on the
// scheduler while it is running them, by adding a timer, cancelling themselves or cancelling a
// later listener.
TEST(VirtualScheduler, RunsTimersInTimeOrderAtTheirOwnInstant) {
    VirtualScheduler scheduler;
    std::vector<std::string> events;
    scheduler.setTimeout(300, [&] { events.push_back("b@" + std::to_string(scheduler.now())); });
    scheduler.setTimeout(100, [&] {
        events.push_back("a@" + std::to_string(scheduler.now()));
        scheduler.setTimeout(50, [&] { events.push_back("nested@" + std::to_string(scheduler.now())); });
    });
    scheduler.setTimeout(100, [&] { events.push_back("a2@" + std::to_string(scheduler.now())); });
    // Stops one short of 300, so b stays pending. The nested timer is due at 100 + 50 = 150 and
    // still runs inside this same call.
    scheduler.advance(299);
    EXPECT_EQ(events, (std::vector<std::string>{"a@100", "a2@100", "nested@150"}));
    scheduler.advance(1);
    EXPECT_EQ(events.back(), "b@300");
    EXPECT_EQ(scheduler.now(), 300);
}

TEST(VirtualScheduler, RepeatingTimerDoesNotDriftAndStopsWhenCancelledFromItsCallback) {
    VirtualScheduler scheduler;
    std::vector<double> at;
    TimerId id = 0;
    id = scheduler.setInterval(16.6, [&] {
        at.push_back(scheduler.preciseNow());
        if (at.size() == 100)
            scheduler.cancel(id);
    });
    scheduler.advance(10000);
    ASSERT_EQ(at.size(), 100u);
    EXPECT_DOUBLE_EQ(at.front(), 16.6);
    // 100 × 16.6 = 1660; rounding each period to 17 would end at 1700 instead.
    EXPECT_NEAR(at.back(), 1660.0, 1e-6);
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST(VirtualScheduler, FrameTicksInterleaveWithTimersAndListenersMayCancelOthers) {
    VirtualScheduler scheduler;
    int first = 0;
    int second = 0;
    TimerId secondId = 0;
    scheduler.onFrame([&] {
        ++first;
        if (first == 3)
            scheduler.cancel(secondId);
    });
    secondId = scheduler.onFrame([&] { ++second; });
    int timerFrames = -1;
    // Ticks fall every 1000 / 60 ms, so 40 lies between the second (33.3) and the third (50).
    scheduler.setTimeout(40, [&] { timerFrames = first; });
    scheduler.advanceFrames(6);
    EXPECT_EQ(first, 6);
    EXPECT_EQ(second, 2); // cancelled during the third tick, before its own turn
    EXPECT_EQ(timerFrames, 2);
    EXPECT_EQ(scheduler.now(), 100);
}

TEST(QtScheduler, FiresTimeoutsAndFramesOnTheEventLoop) {
    vorel::platform::QtScheduler scheduler;
    bool fired = false;
    int frames = 0;
    scheduler.setTimeout(5, [&] { fired = true; });
    // Due before the 5 ms timer, so a cancel without effect would show up during the wait.
    const TimerId cancelled = scheduler.setTimeout(1, [&] { ADD_FAILURE() << "cancelled timer ran"; });
    scheduler.cancel(cancelled);
    const TimerId frame = scheduler.onFrame([&] { ++frames; });
    EXPECT_TRUE(vorel::test::waitUntil([&] { return fired && frames >= 2; }, 2000));
    scheduler.cancel(frame);
    EXPECT_GE(scheduler.now(), 5);
}
