// SPDX-License-Identifier: MIT
#include "draw/Tween.h"

#include "platform/display/DisplayObject.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace vorel {
namespace {

using platform::DisplayObject;

// Checks Tween against a virtual clock that is advanced frame by frame, so the values after each
// tick can be compared exactly. An easing table holds the fraction of the way covered after each
// frame; the other tests start a tween on a shared DisplayObject, advance the clock, and read the
// object's properties and the counts kept by the callbacks. Together they pin down how a run
// starts, ends, is cut short, and behaves when its object or the tween itself goes away.
TEST(Tween, EasingTableMatchesTheCurve) {
    const std::vector<double> five = Tween::easingTable(5);
    const std::vector<double> six = Tween::easingTable(6);
    // Entry i of n is 1 - 0.8 * (1 - i / (n - 1))^4. For n = 5 and i = 1 that is 1 - 0.8 * 0.75^4
    // = 0.746875.
    const double expectedFive[] = {0.2, 0.746875, 0.95, 0.996875, 1};
    const double expectedSix[] = {0.2, 0.67232, 0.89632, 0.97952, 0.99872, 1};
    ASSERT_EQ(five.size(), 5u);
    ASSERT_EQ(six.size(), 6u);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(five[i], expectedFive[i], 1e-12) << i;
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(six[i], expectedSix[i], 1e-12) << i;
    // A single entry is the curve's first value, not 1. The one-frame tween tested further down
    // still lands on its target.
    EXPECT_EQ(Tween::easingTable(1), std::vector<double>{0.2});
}

TEST(Tween, FadesFrameByFrameAndCompletesOnce) {
    test::VirtualTime time;
    auto target = std::make_shared<DisplayObject>();
    Tween tween(target);
    int progressCalls = 0;
    int completeCalls = 0;
    tween.onProgress = [&] { ++progressCalls; };
    tween.onTweenComplete = [&] { ++completeCalls; };

    tween.start(5, {{"alpha", 0}});
    EXPECT_TRUE(tween.tweenProgressing());
    EXPECT_DOUBLE_EQ(target->alpha(), 1); // nothing moves before the first tick
    // Alpha runs from 1 to 0, so each value is 1 minus the table entry: 1 - 0.2 = 0.8, then 1 -
    // 0.746875 = 0.253125.
    const double shown[] = {0.8, 0.253125, 0.05, 0.003125};
    for (int frame = 0; frame < 4; ++frame) {
        time->advanceFrame();
        EXPECT_NEAR(target->alpha(), shown[frame], 1e-12) << frame;
        EXPECT_EQ(progressCalls, frame + 1);
        EXPECT_EQ(completeCalls, 0);
    }
    // The last tick sets the target exactly and calls only the completion handler, so progress
    // stays at 4.
    time->advanceFrame();
    EXPECT_EQ(target->alpha(), 0);
    EXPECT_EQ(progressCalls, 4);
    EXPECT_EQ(completeCalls, 1);
    EXPECT_FALSE(tween.tweenProgressing());

    // A finished tween must no longer write to its object, so a value set by hand survives further
    // frames.
    target->setAlpha(0.5);
    time->advanceFrames(3);
    EXPECT_EQ(target->alpha(), 0.5);
    EXPECT_EQ(completeCalls, 1);
}

TEST(Tween, StartsFromDefaultsOrCurrentValuesAndIgnoresARestartWhileRunning) {
    test::VirtualTime time;
    auto target = std::make_shared<DisplayObject>();
    target->setAlpha(0.5);
    Tween tween(target);

    // y starts from its default of 100, while alpha has none and starts from its current 0.5.
    tween.start(6, {{"y", 0}, {"alpha", 1}}, Tween::Params{{"y", 100}, {"x", 7}});
    EXPECT_EQ(target->y(), 100); // jumps to the default at once
    EXPECT_EQ(target->x(), 0);   // a default without a target is not applied
    // Ignored, since a run is in progress. The next tick gives 100 - 100 * 0.2 = 80 for y; a
    // restart towards 50 would have given 90.
    tween.start(2, {{"y", 50}});
    time->advanceFrame();
    EXPECT_NEAR(target->y(), 80, 1e-9);
    EXPECT_NEAR(target->alpha(), 0.6, 1e-9);
    time->advanceFrames(5);
    EXPECT_EQ(target->y(), 0);
    EXPECT_EQ(target->alpha(), 1);
    EXPECT_FALSE(tween.tweenProgressing());

    // One frame: the target is reached and the tween completes on the first tick.
    int completeCalls = 0;
    int progressCalls = 0;
    tween.onTweenComplete = [&] { ++completeCalls; };
    tween.onProgress = [&] { ++progressCalls; };
    tween.start(1, {{"y", -3}});
    EXPECT_EQ(target->y(), 0);
    time->advanceFrame();
    EXPECT_EQ(target->y(), -3);
    EXPECT_EQ(completeCalls, 1);
    EXPECT_EQ(progressCalls, 0);

    // One unknown property rejects the whole call: y keeps its value and no run begins.
    EXPECT_THROW(tween.start(3, {{"y", 1}, {"colour", 1}}), std::invalid_argument);
    EXPECT_FALSE(tween.tweenProgressing());
    EXPECT_EQ(target->y(), -3);
}

TEST(Tween, StopAndForceCompleteEndARunAtOnce) {
    test::VirtualTime time;
    auto target = std::make_shared<DisplayObject>();
    Tween tween(target);
    int completeCalls = 0;
    tween.onTweenComplete = [&] { ++completeCalls; };

    tween.start(10, {{"y", 100}});
    time->advanceFrames(2);
    const double stoppedAt = target->y();
    // Stopping leaves the object where it is and does not count as completion.
    tween.stop();
    time->advanceFrames(5);
    EXPECT_EQ(target->y(), stoppedAt);
    EXPECT_EQ(completeCalls, 0);
    EXPECT_FALSE(tween.tweenProgressing());

    tween.start(10, {{"y", 0}, {"alpha", 0.25}});
    time->advanceFrames(3);
    // Jumps to the targets and calls the completion handler once; the later frames show that the
    // run is really over.
    tween.forceComplete();
    EXPECT_EQ(target->y(), 0);
    EXPECT_EQ(target->alpha(), 0.25);
    EXPECT_EQ(completeCalls, 1);
    target->setY(42);
    time->advanceFrames(10);
    EXPECT_EQ(target->y(), 42);
    EXPECT_EQ(completeCalls, 1);
}

TEST(Tween, CompletionHandlerMayChainOrDestroyTheTween) {
    test::VirtualTime time;
    auto target = std::make_shared<DisplayObject>();
    auto tween = std::make_unique<Tween>(target);
    int completeCalls = 0;
    // The run must already count as ended when the handler is called, or the chained start would
    // be ignored. The second call destroys the tween from inside its own handler, so Tween may not
    // touch its members after that.
    tween->onTweenComplete = [&] {
        if (++completeCalls == 1)
            tween->start(2, {{"alpha", 0}}); // slide, then fade
        else
            tween.reset();
    };
    tween->start(2, {{"y", 10}});
    time->advanceFrames(2);
    EXPECT_EQ(target->y(), 10);
    ASSERT_TRUE(tween && tween->tweenProgressing());
    time->advanceFrames(2);
    EXPECT_EQ(target->alpha(), 0);
    EXPECT_EQ(completeCalls, 2);
    EXPECT_FALSE(tween);
    // These ticks would reach the destroyed tween if it were still registered with the clock.
    time->advanceFrames(2);
}

TEST(Tween, StopsQuietlyWhenItsObjectIsGone) {
    test::VirtualTime time;
    auto target = std::make_shared<DisplayObject>();
    Tween tween(target);
    int completeCalls = 0;
    tween.onTweenComplete = [&] { ++completeCalls; };
    tween.start(5, {{"alpha", 0}});
    time->advanceFrame();
    // Drops the test's only reference. The next tick has to notice that the object is gone and end
    // the run without calling the handler.
    target.reset();
    time->advanceFrame();
    EXPECT_FALSE(tween.tweenProgressing());
    EXPECT_EQ(completeCalls, 0);
}

} // namespace
} // namespace vorel
