// SPDX-License-Identifier: MIT
#include "ui/ScrollBar.h"

#include "platform/display/Stage.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/controls/ControlsTestSupport.h"

#include <gtest/gtest.h>

using vorel::ScrollBar;
using vorel::platform::Stage;

namespace {

struct BarOnStage {
    // A 14 x 200 bar at (50, 10) over the range 0..400 showing 100 of it.
    BarOnStage() {
        bar->setGrid(50, 10, 14, 200);
        bar->maxValue = 400;
        bar->valueLength = 100;
        bar->onValueChanged = [this] { values.push_back(bar->valueTop); };
        bar->update();
        stage->addChild(bar);
    }
    void drag(double fromY, double toY) {
        stage->pointerDown({57, fromY});
        stage->pointerMove({57, (fromY + toY) / 2});
        stage->pointerMove({57, toY});
        stage->pointerUp({57, toY});
    }
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(200, 300);
    std::shared_ptr<ScrollBar> bar = std::make_shared<ScrollBar>();
    std::vector<double> values;
};

} // namespace

TEST(ScrollBar, PlacesTheTabByTheVisibleSpan) {
    BarOnStage s;
    EXPECT_EQ(s.bar->tab()->y(), 1);
    EXPECT_EQ(s.bar->tab()->interfaceHeight, 49u); // 200 * 100 / 400 - 1
    EXPECT_EQ(s.bar->tab()->interfaceWidth, 13u);
    s.bar->valueTop = 200;
    s.bar->update();
    EXPECT_EQ(s.bar->tab()->y(), 101);
    const QImage image = vorel::test::renderToImage(*s.stage, 200, 300, "controls-scroll-bar.png", 2);
    // The tab is painted where it sits (device pixels at ratio 2), the track around it.
    EXPECT_TRUE(vorel::test::near(image.pixel(2 * 57, 2 * 150), 0xFF9AA9BA));
    EXPECT_TRUE(vorel::test::near(image.pixel(2 * 57, 2 * 50), 0xFFE8ECF1));
    // The stretched pictures stay unscaled, so corners and borders keep their size.
    EXPECT_EQ(s.bar->tab()->clipSprite()->scaleY(), 1);
}

TEST(ScrollBar, DraggingTheTabMovesTheValueWithinTheRange) {
    BarOnStage s;
    s.drag(30, 80); // 50 px of 200 over a range of 400
    ASSERT_FALSE(s.values.empty());
    EXPECT_DOUBLE_EQ(s.bar->valueTop, 400.0 * (1 + 50) / 200);
    s.values.clear();
    s.drag(80, 2000);
    EXPECT_EQ(s.bar->valueTop, 300); // maxValue - valueLength
    EXPECT_EQ(s.bar->tab()->y(), 151);
    s.drag(200, -500);
    EXPECT_EQ(s.bar->valueTop, 0);
    // Moves that change nothing report nothing; the track beside the tab ignores presses.
    s.values.clear();
    s.drag(30, 25);
    s.drag(150, 190);
    EXPECT_TRUE(s.values.empty());
    EXPECT_EQ(s.bar->valueTop, 0);
}

TEST(ScrollBar, AnEmptyRangeShowsAFullTabAndIgnoresDrags) {
    BarOnStage s;
    s.bar->maxValue = 0;
    s.bar->update();
    EXPECT_EQ(s.bar->tab()->interfaceHeight, 199u);
    s.drag(50, 150);
    EXPECT_TRUE(s.values.empty());
}
