// SPDX-License-Identifier: MIT
#include "ui/HandyTimer.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using vorel::HandyTimer;

TEST(HandyTimer, IntervalStaysOnItsGridWhateverTheCallbacksCost) {
    struct Case {
        double callbackCost;
        std::vector<std::int64_t> firings; // within the first 21 s
    };
    const Case cases[] = {
        {0, {5000, 10000, 15000, 20000}},
        {1200, {5000, 10000, 15000, 20000}},
        // A callback that overruns a whole period skips the firing it missed.
        {6000, {5000, 15000}},
    };
    for (const Case& c : cases) {
        vorel::test::VirtualTime time;
        HandyTimer timer;
        std::vector<std::int64_t> firings;
        timer.onTimerComplete = [&] {
            firings.push_back(time->now());
            // Time passes while the callback works.
            time->advance(c.callbackCost);
        };
        timer.setInterval(5000);
        EXPECT_EQ(timer.mode(), HandyTimer::MODE_INTERVAL);
        timer.start();
        time->advance(21000 - time->now());
        while (!firings.empty() && firings.back() > 21000)
            firings.pop_back();
        EXPECT_EQ(firings, c.firings) << "callback cost " << c.callbackCost;
    }
}

TEST(HandyTimer, TimeoutFiresOnceAndProgressCountsFromStart) {
    vorel::test::VirtualTime time;
    HandyTimer timer;
    EXPECT_EQ(timer.mode(), std::nullopt);
    int fired = 0;
    timer.onTimerComplete = [&] { ++fired; };
    time->advance(300);
    timer.setTimeout(1000);
    EXPECT_EQ(timer.mode(), HandyTimer::MODE_TIMEOUT);
    time->advance(500);
    EXPECT_EQ(fired, 0) << "setting the mode does not start";
    timer.start();
    EXPECT_EQ(timer.getProgressTime(), 0);
    time->advance(999);
    EXPECT_EQ(timer.getProgressTime(), 999);
    EXPECT_EQ(fired, 0);
    time->advance(1);
    EXPECT_EQ(fired, 1);
    time->advance(5000);
    EXPECT_EQ(fired, 1);

    // A restart counts from the new start.
    timer.start();
    time->advance(600);
    timer.start();
    time->advance(600);
    EXPECT_EQ(fired, 1);
    time->advance(400);
    EXPECT_EQ(fired, 2);
}

TEST(HandyTimer, StoppingOrDroppingTheTimerEndsIt) {
    vorel::test::VirtualTime time;
    int fired = 0;
    HandyTimer stopped;
    stopped.setInterval(100);
    stopped.onTimerComplete = [&] {
        if (++fired == 3)
            stopped.clearInterval();
    };
    stopped.start();
    time->advance(1000);
    EXPECT_EQ(fired, 3);

    auto dropped = std::make_unique<HandyTimer>();
    dropped->setInterval(100);
    dropped->onTimerComplete = [&] { dropped.reset(); };
    dropped->start();
    time->advance(1000);
    EXPECT_EQ(dropped, nullptr);

    HandyTimer outlived;
    outlived.setTimeout(100);
    outlived.onTimerComplete = [&] { ++fired; };
    outlived.start();
    outlived.stop();
    time->advance(1000);
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(time->pendingTimers(), 0u);
}
