// SPDX-License-Identifier: MIT
#include "draw/CursorManager.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

// Takes cursor labels through a whole life on a virtual clock: strokes place them, a matrix change
// moves them, and they fade, vanish and are created anew, with each check relying on the time left
// by the steps before it.
TEST(CursorManager, LabelsFollowStrokesFadeAndComeBack) {
    VirtualTime time;
    auto manager = std::make_shared<CursorManager>();
    manager->setPoint("alice", 10, 20, QTransform(), 0);
    time->advance(3000);
    // This stroke at 3000 ms restarts alice's wait; counted from the first one, the label would
    // already be at half alpha by 6999 ms.
    manager->setPoint("alice", 100, 50, QTransform(), 0);
    manager->setPoint("bob", 100, 50, QTransform(), 0);
    EXPECT_EQ(manager->labelCount(), 2);
    EXPECT_EQ(manager->numChildren(), 2);
    const auto alice = manager->label("alice");
    EXPECT_EQ(alice->x(), 100);

    manager->transformFromMatrix(QTransform::fromScale(2, 2));
    EXPECT_EQ(alice->x(), 200);
    EXPECT_EQ(alice->y(), 100);

    // Full for 4 s after the last stroke, half for 4 more, then gone.
    time->advance(3999);
    EXPECT_EQ(alice->alpha(), 1.0);
    time->advance(1);
    EXPECT_EQ(alice->alpha(), 0.5);
    time->advance(4000);
    EXPECT_EQ(manager->labelCount(), 0);
    EXPECT_EQ(manager->numChildren(), 0);
    EXPECT_FALSE(alice->visible());

    manager->setPoint("alice", 1, 2, QTransform(), 0);
    EXPECT_NE(manager->label("alice"), alice);
    EXPECT_EQ(manager->label("alice")->alpha(), 1.0);
    // The stroke just above began a new wait, so dispose() has a timer to cancel here.
    manager->dispose();
    EXPECT_EQ(manager->numChildren(), 0);
    EXPECT_EQ(time->pendingTimers(), 0u);
}

} // namespace
} // namespace vorel::test
