// SPDX-License-Identifier: MIT
#include "platform/tween/Tween.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorel::platform {
namespace {

// Drives tweens over a plain node with a clock that moves only when a test advances it, and
// compares the node's values with ones computed from that clock. A tween is created first, then
// given its notifications, then moved by frame ticks; this works because nothing steps before the
// next frame. Expected values are taken from now() after the last tick rather than from the
// requested time, since ticks seldom fall on round milliseconds. The tests cover delays,
// sequences, takeover of properties, lost targets and notifications that change tweens.
struct Node {
    double x = 0;
    double alpha = 1;
};

const TweenProperty<Node> X{"x", [](const Node& n) { return n.x; }, [](Node& n, double v) { n.x = v; }};
const TweenProperty<Node> ALPHA{"alpha", [](const Node& n) { return n.alpha; },
                                [](Node& n, double v) { n.alpha = v; }};

struct Calls {
    int starts = 0;
    int updates = 0;
    int completes = 0;
};

// Replaces whatever handlers the tween had. They hold calls by reference, so it must outlive the
// tween's last notification.
void count(Tween& tween, Calls& calls) {
    tween.onStart = [&calls] { ++calls.starts; };
    tween.onUpdate = [&calls] { ++calls.updates; };
    tween.onComplete = [&calls] { ++calls.completes; };
}

class TweenTest : public testing::Test {
protected:
    // Runs frame ticks up to and including the last one at or before ms; now() is then the time
    // of the tick that last moved the tweens.
    void runFramesUntil(double ms) {
        // The floor plus one is the number of the next tick. For ms = 190 the loop runs tick 11 at
        // 183.3 and stops, because tick 12 would be at 200.
        while ((std::floor(time->preciseNow() / VirtualScheduler::FRAME_INTERVAL) + 1) *
                   VirtualScheduler::FRAME_INTERVAL <=
               ms)
            time->advanceFrame();
    }
    // Whole milliseconds, converted to double so that divisions in the expectations keep their
    // fraction.
    double now() { return static_cast<double>(time->now()); }

    test::VirtualTime time;
    std::shared_ptr<Node> node = std::make_shared<Node>();
};

TEST_F(TweenTest, FollowsItsEasingOnEveryFrameAndLandsOnTheTarget) {
    for (Easing easing : {Easing::Linear, Easing::QuartOut, Easing::QuintOut, Easing::ExpoIn, Easing::ExpoOut,
                          Easing::SineInOut, Easing::BackOut}) {
        node->x = 10;
        // The clock runs on from one curve to the next, so progress is measured from here and not
        // from zero.
        const double begin = static_cast<double>(time->now());
        Calls calls;
        auto tween = Tween::to(node, 0.5, {{X, 110}}, easing);
        count(*tween, calls);
        time->advance(0);
        EXPECT_EQ(node->x, 10) << "no step before the next frame";
        int frames = 0;
        while (tween->running()) {
            time->advanceFrame();
            ++frames;
            // At 50 ms after begin t is 0.1, and Linear gives 10 + 100 × 0.1 = 20. The last frame
            // may reach or pass 1; that value is checked exactly after the loop.
            const double t = (static_cast<double>(time->now()) - begin) / 500;
            if (t < 1) {
                EXPECT_NEAR(node->x, 10 + 100 * ease(easing, t), 1e-9)
                    << static_cast<int>(easing) << " at " << t;
            }
            // Ends the test if the tween never stops running, which would otherwise loop forever.
            ASSERT_LT(frames, 40);
        }
        EXPECT_EQ(node->x, 110);
        EXPECT_EQ(calls.starts, 1);
        EXPECT_EQ(calls.updates, frames);
        EXPECT_EQ(calls.completes, 1);
        // Half a second is 30 frames at 60 per second; the clock counts whole milliseconds.
        EXPECT_NEAR(frames, 30, 1);
    }
}

TEST_F(TweenTest, DelayedTweenStartsFromTheValueAtItsStart) {
    Calls calls;
    auto tween = Tween::to(node, 0.1, {{X, 100}}, Easing::Linear, 0.2);
    count(*tween, calls);
    runFramesUntil(190);
    EXPECT_EQ(calls.starts, 0);
    node->x = 50; // moved by someone else while the tween waits
    runFramesUntil(250);
    EXPECT_EQ(calls.starts, 1);
    // The start value is the 50 set during the delay, and progress counts from 200, when the delay
    // ends, not from the first frame after it. At 250 this gives 75.
    EXPECT_NEAR(node->x, 50 + 50 * (now() - 200) / 100.0, 1e-9);
    runFramesUntil(310);
    EXPECT_EQ(node->x, 100);
    EXPECT_EQ(calls.completes, 1);
}

TEST_F(TweenTest, SequenceRunsItsStepsInTurnIncludingInstantOnes) {
    Calls calls;
    // x goes to 90 by 200 ms, jumps to -90 and reaches 0 at 700. Each step begins from the values
    // the one before it left.
    auto tween = Tween::sequence(node, std::vector<TweenStep<Node>>{
                                           {0.2, {{X, 90}, {ALPHA, 0}}, Easing::ExpoIn},
                                           {0, {{X, -90}}},
                                           {0.5, {{X, 0}, {ALPHA, 1}}, Easing::ExpoOut},
                                       });
    count(*tween, calls);
    runFramesUntil(190);
    EXPECT_NEAR(node->x, 90 * ease(Easing::ExpoIn, now() / 200.0), 1e-9);
    runFramesUntil(220); // past the end of the first step and the instant one
    const double t = (now() - 200) / 500.0;
    // Makes sure the tick lies inside the third step, so the next two checks really test its
    // curve.
    EXPECT_GT(t, 0);
    EXPECT_NEAR(node->x, -90 + 90 * ease(Easing::ExpoOut, t), 1e-9);
    EXPECT_NEAR(node->alpha, ease(Easing::ExpoOut, t), 1e-9);
    // The last tick up to 690 is at 683.3, before the end at 700; the next one falls on 700 and
    // completes the sequence.
    runFramesUntil(690);
    EXPECT_EQ(calls.completes, 0);
    runFramesUntil(710);
    EXPECT_EQ(node->x, 0);
    EXPECT_EQ(node->alpha, 1);
    EXPECT_EQ(calls.starts, 1);
    EXPECT_EQ(calls.completes, 1);
}

TEST_F(TweenTest, NewTweenTakesOverTheSamePropertiesOfTheSameTarget) {
    Calls first;
    Calls second;
    Calls other;
    auto other_node = std::make_shared<Node>();
    auto both = Tween::to(node, 1, {{X, 100}, {ALPHA, 0}});
    count(*both, first);
    auto elsewhere = Tween::to(other_node, 1, {{X, 100}});
    count(*elsewhere, other);
    runFramesUntil(500);
    // Read after the ticks so that the expectations below use the instant and the x at which the
    // takeover really happened.
    const double takeOverAt = now();
    const double xThen = node->x;
    auto xOnly = Tween::to(node, 1, {{X, 0}});
    count(*xOnly, second);
    runFramesUntil(750);
    // The older tween keeps its alpha but no longer writes x.
    EXPECT_NEAR(node->alpha, 1 - now() / 1000.0, 1e-9);
    // x falls linearly from its value at the takeover: with 50 at 500 ms it would be 37.5 at 750.
    EXPECT_NEAR(node->x, xThen * (1 - (now() - takeOverAt) / 1000.0), 1e-9);
    // Same property but another target, so it is untouched by the takeover.
    EXPECT_NEAR(other_node->x, now() / 10.0, 1e-9);
    runFramesUntil(1550);
    EXPECT_EQ(first.completes, 1);
    EXPECT_EQ(second.completes, 1);
    EXPECT_EQ(other.completes, 1);
    EXPECT_EQ(node->x, 0);
    EXPECT_EQ(node->alpha, 0);

    // A waiting tween left with nothing to animate is dropped without completing, so restarting a
    // delayed fade completes once, a full delay after the restart.
    Calls fade;
    auto firstFade = Tween::to(node, 0.3, {{ALPHA, 1}}, Easing::ExpoOut, 0.3);
    count(*firstFade, fade);
    runFramesUntil(1650);
    const double restartAt = now();
    auto secondFade = Tween::to(node, 0.3, {{ALPHA, 1}}, Easing::ExpoOut, 0.3);
    count(*secondFade, fade);
    // Its only property was taken while it still waited out its delay, so it stops at once and not
    // at its next frame.
    EXPECT_FALSE(firstFade->running());
    // Delay and duration add up to 600 ms. 590 is just short of that, and 620 leaves room for the
    // first tick after it.
    runFramesUntil(restartAt + 590);
    EXPECT_EQ(fade.completes, 0);
    runFramesUntil(restartAt + 620);
    EXPECT_EQ(fade.completes, 1);
    // Both fades share one counter, so a single start also shows that the first fade never began.
    EXPECT_EQ(fade.starts, 1);
}

TEST_F(TweenTest, BaseClassPropertiesAnimateDerivedTargets) {
    struct Tile : Node {
        double depth = 0;
    };
    const TweenProperty<Tile> DEPTH{"depth", [](const Tile& t) { return t.depth; },
                                    [](Tile& t, double v) { t.depth = v; }};
    auto tile = std::make_shared<Tile>();
    // X is declared for Node and DEPTH for Tile, yet both fit in one list. The returned pointer is
    // dropped, and the tween must still run to its end without it.
    Tween::to(tile, 0.1, {{X, 20}, {DEPTH, 40}}, Easing::QuartOut);
    runFramesUntil(120);
    EXPECT_EQ(tile->x, 20);
    EXPECT_EQ(tile->depth, 40);
}

TEST_F(TweenTest, DestroyedTargetStopsItsTweensQuietly) {
    Calls calls;
    auto tween = Tween::to(node, 1, {{X, 100}});
    count(*tween, calls);
    time->advance(200);
    // Releases the only reference the test holds, 200 ms into a tween of 1000. The tween must not
    // keep its target alive.
    node.reset();
    time->advance(2000);
    EXPECT_FALSE(tween->running());
    EXPECT_EQ(calls.completes, 0);
}

TEST_F(TweenTest, NotificationsMayKillOrChainTweens) {
    // Killing from inside a step: no completion follows.
    Calls killed;
    auto tween = Tween::to(node, 1, {{X, 100}});
    count(*tween, killed);
    // Replaces the handler set by count(), so it has to count the update itself.
    tween->onUpdate = [&] {
        ++killed.updates;
        if (node->x > 30)
            tween->kill();
    };
    time->advance(2000);
    EXPECT_EQ(killed.completes, 0);
    // x gains about 1.7 a frame, so the kill comes just past 30; a tween that ran on would reach
    // 100.
    EXPECT_GT(node->x, 30);
    EXPECT_LT(node->x, 40);

    // A tween started by another's completion runs on from where the first ended.
    node->x = 0;
    // Declared outside the handler so that the second tween can be inspected after the clock has
    // run. Both take 200 ms, well within the 1000.
    std::shared_ptr<Tween> back;
    auto out = Tween::to(node, 0.2, {{X, 10}});
    out->onComplete = [&] { back = Tween::to(node, 0.2, {{X, -10}}); };
    time->advance(1000);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->running());
    EXPECT_EQ(node->x, -10);
}

} // namespace
} // namespace vorel::platform
